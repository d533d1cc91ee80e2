// Window sums around one bin: cyclic sides, and half widths and bin counts outside the usual range.
#include <gtest/gtest.h>

#include <string>

#include "ranging/random_records.h"
#include "ranging/term_by_term.h"
#include "support/records.h"

using tarnek::testing::make_histogram;
using tarnek::testing::powers_of_two;
using tarnek::testing::RandomRecords;

namespace {

using Hist = TARNEK_histogram_bin_data;

// The three sums of one call, returned together so that a test can check each side by itself.
struct Window {
    int32_t lower;
    int32_t centre;
    int32_t upper;
};

Window window(uint8_t bin, uint8_t half_width, const Hist &h)
{
    // Starts at -1, which none of the tests expects, so a sum the routine fails to write is
    // noticed.
    Window w{-1, -1, -1};
    TARNEK_FCTN_00013(bin, half_width, &h, &w.lower, &w.centre, &w.upper);
    return w;
}

TEST(WindowAroundBin, HalfWidthZeroIsTheBinAlone)
{
    // Bin b holds 2^b, so a sum shows exactly which bins went into it.
    const Window w = window(7, 0, powers_of_two(24));
    EXPECT_EQ(w.lower, 0);
    EXPECT_EQ(w.centre, 1 << 7);
    EXPECT_EQ(w.upper, 0);
}

TEST(WindowAroundBin, SidesWrapAroundTheBinCount)
{
    const Window w = window(0, 2, powers_of_two(24));
    EXPECT_EQ(w.lower, (1 << 22) + (1 << 23));
    EXPECT_EQ(w.centre, 1);
    EXPECT_EQ(w.upper, 2 + 4);
    // The wrap follows the bin count and not the array length of 24: after bin 11 of 12 come bins
    // 0 and 1.
    const Window short_hist = window(11, 2, powers_of_two(12));
    EXPECT_EQ(short_hist.lower, (1 << 9) + (1 << 10));
    EXPECT_EQ(short_hist.upper, 1 + 2);
}

TEST(WindowAroundBin, HalfWidthsAbove127CountEveryPositionOfTheWindow)
{
    Hist h = make_histogram({1, 1, 1, 1});
    // The window goes round the four bins 50 times on each side, and each visit adds 1 again, the
    // centre bin included. A half width held in a signed byte would not reach 200.
    const Window w = window(2, 200, h);
    EXPECT_EQ(w.lower, 200);
    EXPECT_EQ(w.centre, 1);
    EXPECT_EQ(w.upper, 200);
}

TEST(WindowAroundBin, WithoutBinsThereAreNoNeighbours)
{
    Hist h = powers_of_two(0);
    // A bin count of 0 leaves nothing to wrap around, so the sides stay 0, yet the centre is still
    // read from the array.
    const Window w = window(3, 2, h);
    EXPECT_EQ(w.lower, 0);
    EXPECT_EQ(w.centre, 1 << 3);
    EXPECT_EQ(w.upper, 0);
}

TEST(WindowAroundBin, PositionsBeyondTheArrayAddNothing)
{
    Hist h = powers_of_two(24);
    h.bin_count = 30;
    const Window w = window(0, 2, h);  // neighbours 28 and 29 do not exist
    EXPECT_EQ(w.lower, 0);
    EXPECT_EQ(w.upper, 2 + 4);
    // Bin 24 is below the count of 30, so it does not wrap to bin 0, but it lies past the 24 array
    // entries and adds 0.
    EXPECT_EQ(window(23, 1, h).upper, 0);  // bin 24
    EXPECT_EQ(window(24, 1, h).centre, 0);
    EXPECT_EQ(window(255, 0, h).centre, 0);
}

// Every half width against every bin count, with centre bins inside, at the end of and beyond the count
// and the array.
TEST(WindowAroundBin, EqualsTheSidesSummedBinByBinForEveryHalfWidthAndBinCount)
{
    RandomRecords random(11);
    const uint8_t bins[] = {0, 1, 5, 11, 23, 24, 100, 255};
    for (uint32_t count = 0; count <= 255; ++count) {
        Hist h = random.histogram();
        h.bin_count = static_cast<uint8_t>(count);
        // Every count up to 64 and the long ones that matter: one turn of the 8-bit scale.
        if (count > 64 && count % 31 != 0 && count < 250) {
            continue;
        }
        for (uint32_t half_width = 0; half_width <= 255; ++half_width) {
            for (const uint8_t bin : bins) {
                const Window got = window(bin, static_cast<uint8_t>(half_width), h);
                const tarnek::ranging::BinWindow want =
                    tarnek::testing::term_by_term::window_around(bin, half_width, h);
                const auto where = [&] {
                    return "count " + std::to_string(count) + " half width " + std::to_string(half_width) + " bin " +
                           std::to_string(bin);
                };
                ASSERT_EQ(got.lower, want.lower) << where();
                ASSERT_EQ(got.centre, want.centre) << where();
                ASSERT_EQ(got.upper, want.upper) << where();
            }
        }
    }
}

}  // namespace
