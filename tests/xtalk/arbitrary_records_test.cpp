// Records of arbitrary bytes: every operation stays inside the fields it writes.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>

#include "support/records.h"

using tarnek::testing::differing_bytes;

namespace {

// Runs the crosstalk operations on records of random bytes and checks that they return 0 and
// change only the bins they may write. The tests seed their own generator, fill the records with
// randomise, copy what must be preserved, call the operation and compare through differing_bytes,
// mostly by way of changes_bins_only. Counts in the records are random too, so the expected ranges
// are clamped to the 12 or 24 bins that can be written.
template <typename T>
void randomise(T &record, std::mt19937 &rng)
{
    auto *bytes = reinterpret_cast<uint8_t *>(&record);
    // The size includes padding, so stray writes there show up in the comparisons too.
    for (size_t i = 0; i < sizeof record; ++i) {
        bytes[i] = static_cast<uint8_t>(rng());
    }
}

constexpr size_t kBins = offsetof(TARNEK_histogram_bin_data, bin_data);

// True when every changed byte lies in bins first to end - 1.
bool changes_bins_only(const TARNEK_histogram_bin_data &after, const TARNEK_histogram_bin_data &before,
                       size_t first, size_t end)
{
    for (size_t offset : differing_bytes(after, before)) {
        // Bins are four bytes wide: first 4 and end 6 allow offsets kBins + 16 to kBins + 23. When
        // first is not below end, the range is empty and a single changed byte fails.
        if (offset < kBins + 4 * first || offset >= kBins + 4 * end) {
            return false;
        }
    }
    return true;
}

TEST(ArbitraryRecords, MergeStaysInsideItsLayout)
{
    std::mt19937 rng(7);
    for (int run = 0; run < 5000; ++run) {
        TARNEK_histogram_bin_data measured;
        TARNEK_histogram_bin_data merged;
        randomise(measured, rng);
        randomise(merged, rng);
        // Half of the runs with codes inside the model, so that repeats are common.
        if (run % 2 == 0) {
            for (uint8_t &c : measured.group_code) {
                // The mask leaves codes 0 to 15, the ones the check below treats as used; a raw
                // random byte falls there only once in 16.
                c &= 0x0F;
            }
        }
        ASSERT_EQ(TARNEK_FCTN_00039(&measured, &merged), 0);
        EXPECT_LE(merged.bin_count, 24);
        EXPECT_EQ(merged.bin_count % 4, 0);
        unsigned repeats = 0;
        for (int j = 0; j < 6; ++j) {
            repeats += merged.group_repeats[j];
            // A slot has repeats exactly when its code is below 16, so an unused slot must carry
            // 16 or more and not its old random contents.
            EXPECT_EQ(merged.group_repeats[j] == 0, merged.group_code[j] >= 16) << j;
        }
        EXPECT_LE(repeats, 6u);
    }
}

TEST(ArbitraryRecords, EstimateAndSubtractionWriteBinsOnly)
{
    std::mt19937 rng(11);
    for (int run = 0; run < 5000; ++run) {
        TARNEK_histogram_bin_data merged;
        TARNEK_xtalk_bin_data shape;
        TARNEK_histogram_bin_data expected;
        randomise(merged, rng);
        randomise(shape, rng);
        randomise(expected, rng);
        const TARNEK_histogram_bin_data before = expected;
        ASSERT_EQ(TARNEK_FCTN_00041(&merged, &shape, static_cast<uint32_t>(rng()), &expected), 0);
        EXPECT_TRUE(changes_bins_only(expected, before, 0, shape.bin_count < 12 ? shape.bin_count : 12));

        TARNEK_histogram_bin_data hist;
        randomise(hist, rng);
        const TARNEK_histogram_bin_data hist_before = hist;
        // Starts run from 0 to 31, past the last bin, so a start of 28 must leave the histogram
        // unchanged.
        const uint8_t start = static_cast<uint8_t>(rng() % 32);
        ASSERT_EQ(TARNEK_FCTN_00055(&hist, &expected, start), 0);
        EXPECT_TRUE(changes_bins_only(hist, hist_before, start, expected.bin_count < 24 ? expected.bin_count : 24));
        // Only the subtracted bins must end at zero or above; bins before start keep their random,
        // possibly negative, values.
        for (int j = start; j < expected.bin_count && j < 24; ++j) {
            EXPECT_GE(hist.bin_data[j], 0);
        }

        int32_t rate = 0;
        ASSERT_EQ(TARNEK_FCTN_00040(static_cast<uint32_t>(rng()) & 0x3FFFF, static_cast<int16_t>(rng()),
                                    static_cast<int16_t>(rng()), static_cast<int8_t>(rng()),
                                    static_cast<int8_t>(rng()), 0, static_cast<uint8_t>(rng()),
                                    static_cast<uint8_t>(rng()), &rate),
                  0);
        EXPECT_GE(rate, 0);
    }
}

TEST(ArbitraryRecords, OneShotCorrectionWritesItsOutputsOnly)
{
    std::mt19937 rng(13);
    for (int run = 0; run < 5000; ++run) {
        TARNEK_xtalk_plane_params plane;
        TARNEK_roi_params roi;
        TARNEK_xtalk_bin_data shape;
        TARNEK_histogram_bin_data measured;
        TARNEK_histogram_bin_data corrected;
        TARNEK_histogram_bin_data xtalk;
        randomise(plane, rng);
        randomise(roi, rng);
        randomise(shape, rng);
        randomise(measured, rng);
        randomise(corrected, rng);
        randomise(xtalk, rng);
        const TARNEK_histogram_bin_data measured_before = measured;
        const TARNEK_histogram_bin_data xtalk_before = xtalk;
        ASSERT_EQ(TARNEK_FCTN_00054(&plane, &roi, &shape, &measured, &corrected, &xtalk), 0);
        EXPECT_TRUE(differing_bytes(measured, measured_before).empty());
        EXPECT_TRUE(changes_bins_only(xtalk, xtalk_before, 0, shape.bin_count < 12 ? shape.bin_count : 12));
        // The call leaves the count in xtalk as it was, as the check above proves, so this limit
        // comes from the random record.
        const size_t end = xtalk.bin_count < 24 ? xtalk.bin_count : 24;
        // The comparison is with measured, not with the old corrected: outside the subtracted bins
        // the output must be a full copy of the input, padding included.
        EXPECT_TRUE(changes_bins_only(corrected, measured, measured.ambient_bin_count, end));
    }
}

}  // namespace
