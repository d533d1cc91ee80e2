// The window sums record of generation 2 over a whole histogram: the record's fields, the bins the loop
// covers, and half widths and bin counts outside the usual range.
#include <gtest/gtest.h>

#include "ranging/random_records.h"
#include "ranging/term_by_term.h"
#include "support/records.h"

using tarnek::testing::differing_bytes;
using tarnek::testing::fill_bytes;
using tarnek::testing::make_histogram;
using tarnek::testing::powers_of_two;

namespace {

using Hist = TARNEK_histogram_bin_data;

TEST(WindowSums, FillTheHeaderAndEverySummaryOfTheCoveredBins)
{
    Hist h = make_histogram({10, 50, 210, 130, 10, 10});
    h.first_bin = 1;
    h.oscillator_frequency = 48288;
    h.vcsel_period = 2;
    h.ambient_per_bin = 10;
    TARNEK_window_sums sums;
    fill_bytes(sums, 0xA5);
    const TARNEK_window_sums before = sums;
    TARNEK_FCTN_00005(1, &h, &sums);
    EXPECT_EQ(sums.first_bin, 1);
    EXPECT_EQ(sums.bin_capacity, 24);
    EXPECT_EQ(sums.bin_count, 6);
    EXPECT_EQ(sums.oscillator_frequency, 48288);
    EXPECT_EQ(sums.vcsel_period, 2);
    EXPECT_EQ(sums.window_width, 3);
    EXPECT_EQ(sums.ambient_per_bin, 10);
    EXPECT_EQ(sums.ambient_per_window, 30);
    EXPECT_EQ(sums.reserved_3, before.reserved_3);
    // Bin 2: 50 | 210 | 130.
    EXPECT_EQ(sums.lower_sum[2], 50);
    EXPECT_EQ(sums.centre[2], 210);
    EXPECT_EQ(sums.upper_sum[2], 130);
    EXPECT_EQ(sums.window_total[2], 390);
    EXPECT_EQ(sums.side_difference[2], 80);
    EXPECT_EQ(sums.lower_excess[2], 50 + 210 - 130 - 10);
    EXPECT_EQ(sums.upper_excess[2], 210 + 130 - 50 - 10);
    // Bin 5 wraps onto bin 0 for its upper side.
    EXPECT_EQ(sums.upper_sum[5], 10);
    // Bin 0 lies below first_bin and bins 6 to 23 beyond the count: untouched.
    for (uint32_t i : {0u, 6u, 23u}) {
        EXPECT_EQ(sums.lower_sum[i], before.lower_sum[i]) << i;
        EXPECT_EQ(sums.upper_excess[i], before.upper_excess[i]) << i;
    }
}

TEST(WindowSums, OutOfRangeCountsStayInsideTheArrays)
{
    Hist h = powers_of_two(24);
    h.bin_count = 255;
    h.first_bin = 20;
    TARNEK_window_sums sums;
    fill_bytes(sums, 0xA5);
    TARNEK_FCTN_00005(255, &h, &sums);
    EXPECT_EQ(sums.window_width, 255);  // 2 * 255 + 1 kept to 8 bits
    EXPECT_EQ(sums.centre[23], 1 << 23);
    EXPECT_EQ(sums.centre[19], static_cast<int32_t>(0xA5A5A5A5u));

    Hist start_beyond = powers_of_two(4);
    start_beyond.first_bin = 9;
    TARNEK_window_sums untouched;
    fill_bytes(untouched, 0xA5);
    TARNEK_window_sums after = untouched;
    TARNEK_FCTN_00005(2, &start_beyond, &after);
    for (size_t offset : differing_bytes(untouched, after)) {
        EXPECT_LT(offset, 16u) << "only the header is written";
    }
}

// Generation 2's window sums record over random histograms and every half width: the whole record, its
// untouched bytes included.
TEST(WindowSums, EqualTheWindowsSummedBinByBinForAnyHistogramAndHalfWidth)
{
    tarnek::testing::RandomRecords random(12);
    for (int round = 0; round < 400; ++round) {
        const TARNEK_histogram_bin_data h = random.histogram();
        const uint8_t half_width = random.count_byte();
        TARNEK_window_sums got;
        random.fill(got);
        TARNEK_window_sums want = got;
        TARNEK_FCTN_00005(half_width, &h, &got);
        tarnek::testing::term_by_term::fill_window_sums(half_width, h, want);
        ASSERT_TRUE(tarnek::testing::same_bytes(got, want))
            << "round " << round << " count " << int(h.bin_count) << " first " << int(h.first_bin) << " half width "
            << int(half_width);
    }
}

}  // namespace
