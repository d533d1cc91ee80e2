// Ambient estimation and removal, including counts that run past the 24-bin arrays.
#include <gtest/gtest.h>

#include "support/records.h"

using tarnek::testing::make_histogram;

namespace {

// With sigma 0 the noise term (root x 0 + 7) >> 4 is 0, so the threshold is the minimum itself,
// 500. Only bins strictly below it count as ambient, so a flat histogram has none.
TEST(AmbientThresholded, FlatHistogramWithZeroSigmaFindsNoAmbientBin)
{
    TARNEK_histogram_bin_data h;
    tarnek::testing::fill_bytes(h, 0);
    TARNEK_init_histogram_bin_data_struct(500, 24, &h);
    // 77 is no possible mean of bins that all hold 500, so finding it again shows that the stored
    // value is left alone when no bin qualifies.
    h.ambient_per_bin = 77;
    TARNEK_hist_estimate_ambient_from_thresholded_bins(0, &h);
    EXPECT_EQ(h.ambient_bins_used, 0);
    EXPECT_EQ(h.ambient_sum, 0);
    EXPECT_EQ(h.ambient_per_bin, 77);
    EXPECT_EQ(h.min_bin_value, 500);
    EXPECT_EQ(h.max_bin_value, 500);
}

TEST(AmbientThresholded, WorkedExample)
{
    // The minimum 100 has root 10, and (10 x 16 + 7) >> 4 is 10, so the threshold is 110. The bin
    // equal to 110 stays out and 100 is the only ambient bin.
    auto h = make_histogram({100, 110, 125});
    TARNEK_hist_estimate_ambient_from_thresholded_bins(16, &h);
    EXPECT_EQ(h.ambient_bins_used, 1);
    EXPECT_EQ(h.ambient_sum, 100);
    EXPECT_EQ(h.ambient_per_bin, 100);
}

// The noise term (root x sigma + 7) >> 4 rounds a half down: with a minimum of 1 (root 1), sigma 24 is one
// and a half sixteenths and adds 1, sigma 25 adds 2. Bins equal to the threshold are not ambient.
TEST(AmbientThresholded, TheNoiseTermRoundsAHalfDownAndTheThresholdExcludesItself)
{
    struct {
        int32_t sigma;
        uint8_t used;
        int32_t per_bin;
    } const cases[] = {
        {23, 1, 1},  // threshold 2: only the 1
        {24, 1, 1},  // threshold 2
        {25, 2, 2},  // threshold 3: 1 and 2, mean 1.5 rounded up
        {0, 0, 77},  // threshold 1: the minimum itself is not below it
    };
    for (const auto &c : cases) {
        auto h = make_histogram({1, 2, 3, 4});
        // This marker is set again for each case, so the sigma 0 row can tell "not written" from a
        // computed mean.
        h.ambient_per_bin = 77;
        TARNEK_hist_estimate_ambient_from_thresholded_bins(c.sigma, &h);
        EXPECT_EQ(h.ambient_bins_used, c.used) << c.sigma;
        EXPECT_EQ(h.ambient_per_bin, c.per_bin) << c.sigma;
    }
}

// Without bins there is no minimum to find and no mean to form: the old minimum and per-bin value
// survive, while the stale used count of 3 must drop to 0.
TEST(AmbientThresholded, ZeroBinsKeepsTheStoredMinimumAndPerBin)
{
    auto h = make_histogram({});
    h.min_bin_value = 7;
    h.ambient_per_bin = 9;
    h.ambient_bins_used = 3;
    TARNEK_hist_estimate_ambient_from_thresholded_bins(16, &h);
    EXPECT_EQ(h.min_bin_value, 7);
    EXPECT_EQ(h.ambient_bins_used, 0);
    EXPECT_EQ(h.ambient_per_bin, 9);
}

TEST(AmbientThresholded, RoundedSignedMeanOfNegativeBins)
{
    auto h = make_histogram({-5, -6, 1000});
    TARNEK_hist_estimate_ambient_from_thresholded_bins(16, &h);
    // min -6 as unsigned has a large root; threshold wraps in 32 bits the way the rule says.
    const uint32_t root = TARNEK_isqrt(static_cast<uint32_t>(-6));
    // The root of 4294967290 is 65535, so the threshold is -6 + 65535 = 65529. Even the bin of
    // 1000 lies below it: three bins are used, their sum is 989 and the mean is (989 + 1) / 3 =
    // 330.
    const int32_t threshold = -6 + static_cast<int32_t>((root * 16u + 7u)) / 16;
    int32_t used = 0, sum = 0;
    for (int32_t v : {-5, -6, 1000}) {
        if (v < threshold) {
            ++used;
            sum += v;
        }
    }
    EXPECT_EQ(h.ambient_bins_used, used);
    EXPECT_EQ(h.ambient_sum, sum);
    EXPECT_EQ(h.ambient_per_bin, (sum + used / 2) / used);
}

TEST(AmbientFromBins, ZeroCountChangesNothingAndOtherwiseAveragesLeadingBins)
{
    auto h = make_histogram({10, 11, 13, 50});
    auto before = h;
    TARNEK_hist_estimate_ambient_from_ambient_bins(&h);
    // The whole record is compared, so a count of zero may not even reset ambient_bins_used,
    // unlike the thresholded estimate.
    EXPECT_TRUE(tarnek::testing::same_bytes(h, before));

    h.ambient_bin_count = 3;
    TARNEK_hist_estimate_ambient_from_ambient_bins(&h);
    EXPECT_EQ(h.ambient_bins_used, 3);
    EXPECT_EQ(h.ambient_sum, 34);
    // Half of the odd count truncates to 1, giving 35 / 3 = 11. The fourth bin, 50, lies past the
    // count and stays out of the sum.
    EXPECT_EQ(h.ambient_per_bin, (34 + 1) / 3);
}

TEST(AmbientFromBins, CountBeyondTheArrayIsLimitedToItsBins)
{
    TARNEK_histogram_bin_data h;
    tarnek::testing::fill_bytes(h, 0);
    TARNEK_init_histogram_bin_data_struct(4, 24, &h);
    // The count is cut to the 24 bins that exist: the sum is 24 x 4 = 96 and the mean (96 + 12) /
    // 24 = 4.
    h.ambient_bin_count = 200;
    TARNEK_hist_estimate_ambient_from_ambient_bins(&h);
    EXPECT_EQ(h.ambient_bins_used, 24);
    EXPECT_EQ(h.ambient_sum, 96);
    EXPECT_EQ(h.ambient_per_bin, 4);
}

TEST(MinMax, LaterEqualValuesWinAndCountsAreLimited)
{
    auto h = make_histogram({3, -2, 9, -2, 9});
    TARNEK_hist_find_min_max_bin_values(&h);
    EXPECT_EQ(h.min_bin_value, -2);
    EXPECT_EQ(h.max_bin_value, 9);

    auto empty = make_histogram({});
    empty.min_bin_value = 5;
    empty.max_bin_value = 6;
    TARNEK_hist_find_min_max_bin_values(&empty);
    EXPECT_EQ(empty.min_bin_value, 5);
    EXPECT_EQ(empty.max_bin_value, 6);

    TARNEK_histogram_bin_data wide;
    tarnek::testing::fill_bytes(wide, 0x7F);  // bin_count 127, bins 0x7F7F7F7F
    // The only small value sits in the last slot, so the search must reach bin 23 to find -1, yet
    // stop there although bin_count says 127.
    wide.bin_data[23] = -1;
    TARNEK_hist_find_min_max_bin_values(&wide);
    EXPECT_EQ(wide.min_bin_value, -1);
    EXPECT_EQ(wide.max_bin_value, 0x7F7F7F7F);
}

// Codes and repeats are parallel arrays: a repeat count must move together with its code. Slots
// emptied at the end hold code 16 with 0 repeats.
struct GroupCase {
    uint8_t codes[6];
    uint8_t repeats[6];
    uint8_t want_codes[6];
    uint8_t want_repeats[6];
};

TEST(RemoveAmbient, GroupCodes)
{
    // In the first row 7 and 15 are both dropped, and codes 2, 3, 4, 5 close up with their repeats
    // 2, 4, 5, 6. In the second row 0 comes first, and the 7 behind it stays.
    const GroupCase cases[] = {
        {{7, 2, 15, 3, 4, 5}, {1, 2, 3, 4, 5, 6}, {2, 3, 4, 5, 16, 16}, {2, 4, 5, 6, 0, 0}},
        {{0, 7, 1, 2, 3, 4}, {1, 1, 1, 1, 1, 1}, {0, 7, 1, 2, 3, 4}, {1, 1, 1, 1, 1, 1}},
        {{15, 7, 7, 7, 7, 7}, {1, 1, 1, 1, 1, 1}, {16, 16, 16, 16, 16, 16}, {0, 0, 0, 0, 0, 0}},
        {{7, 0, 1, 16, 16, 16}, {2, 2, 2, 0, 0, 0}, {0, 1, 16, 16, 16, 16}, {2, 2, 0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        auto h = make_histogram({1, 2, 3});
        std::memcpy(h.group_code, c.codes, 6);
        std::memcpy(h.group_repeats, c.repeats, 6);
        TARNEK_hist_remove_ambient_bins(&h);
        EXPECT_EQ(std::memcmp(h.group_code, c.want_codes, 6), 0);
        EXPECT_EQ(std::memcmp(h.group_repeats, c.want_repeats, 6), 0);
    }
}

TEST(RemoveAmbient, ShiftsBinsAndLeavesTheVacatedSlots)
{
    TARNEK_histogram_bin_data h;
    tarnek::testing::fill_bytes(h, 0);
    TARNEK_init_histogram_bin_data_struct(0, 24, &h);
    for (int i = 0; i < 24; ++i) {
        // Distinct values make a shift by the wrong distance visible in every moved bin.
        h.bin_data[i] = 100 + i;
    }
    h.ambient_bin_count = 4;
    TARNEK_hist_remove_ambient_bins(&h);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(h.bin_data[i], 104 + i);
    }
    // The last four slots keep 120 to 123, which now also stand in bins 16 to 19. They lie beyond
    // the new bin_count of 20, so readers must go by the count.
    for (int i = 20; i < 24; ++i) {
        EXPECT_EQ(h.bin_data[i], 100 + i);
    }
    EXPECT_EQ(h.bin_count, 20);
    EXPECT_EQ(h.ambient_bin_count, 0);
}

TEST(RemoveAmbient, OutOfRangeCountsStayInsideTheArray)
{
    TARNEK_histogram_bin_data h;
    tarnek::testing::fill_bytes(h, 0);
    TARNEK_init_histogram_bin_data_struct(1, 24, &h);
    h.bin_capacity = 250;  // beyond the array: the shift stops at its end
    h.bin_count = 10;
    h.ambient_bin_count = 30;  // more than the bins: no bins are left
    TARNEK_hist_remove_ambient_bins(&h);
    // 10 - 30 would wrap to 236 in an 8-bit count; the result has to stop at 0.
    EXPECT_EQ(h.bin_count, 0);
    EXPECT_EQ(h.ambient_bin_count, 0);

    auto g = make_histogram({1, 2, 3, 4, 5, 6});
    // Here the shift distance is valid and only the capacity is too large, so bins still move: bin
    // 0 receives the 3, and 6 - 2 leaves 4 bins.
    g.bin_capacity = 200;
    g.ambient_bin_count = 2;
    TARNEK_hist_remove_ambient_bins(&g);
    EXPECT_EQ(g.bin_data[0], 3);
    EXPECT_EQ(g.bin_count, 4);
}

}  // namespace
