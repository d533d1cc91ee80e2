// Merge of repeated bin groups: layouts, rounded means, empty-slot codes, capacities and a failed copy.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>

#include "copy_failure.h"
#include "support/log_capture.h"
#include "support/records.h"

using tarnek::testing::differing_bytes;
using tarnek::testing::fill_bytes;
using tarnek::testing::same_bytes;

namespace {

// A measured histogram whose every byte is a pattern, with six groups of codes and bins i * 10 + 1.
TARNEK_histogram_bin_data measured_with_codes(std::initializer_list<uint8_t> codes)
{
    TARNEK_histogram_bin_data h;
    fill_bytes(h, 0x5A);
    h.bin_capacity = 24;
    size_t g = 0;
    for (uint8_t c : codes) {
        h.group_code[g++] = c;
    }
    for (int32_t i = 0; i < 24; ++i) {
        h.bin_data[i] = i * 10 + 1;
    }
    return h;
}

TARNEK_histogram_bin_data merge(const TARNEK_histogram_bin_data &measured)
{
    TARNEK_histogram_bin_data merged;
    fill_bytes(merged, 0xC3);
    EXPECT_EQ(TARNEK_FCTN_00039(&measured, &merged), 0);
    return merged;
}

// Offsets of the fields that a merge rewrites: counts, codes, repeats and bins.
bool is_layout_byte(size_t offset)
{
    return (offset >= offsetof(TARNEK_histogram_bin_data, bin_count) &&
            offset < offsetof(TARNEK_histogram_bin_data, spare));
}

TEST(Merge, DistinctCodesGiveTheMeasuredHistogramBack)
{
    TARNEK_histogram_bin_data measured = measured_with_codes({0, 1, 2, 3, 4, 5});
    measured.bin_count = 24;
    measured.ambient_bin_count = 0;
    for (uint8_t &r : measured.group_repeats) {
        r = 1;
    }
    EXPECT_TRUE(same_bytes(merge(measured), measured));
}

TEST(Merge, RepeatedCodesAverageInOrderOfFirstAppearance)
{
    TARNEK_histogram_bin_data measured = measured_with_codes({7, 0, 1, 7, 0, 1});
    // Group 0 and group 3 share code 7: sums 5 and -5 over two repeats round to 3 and -2.
    measured.bin_data[0] = 2;
    measured.bin_data[12] = 3;
    measured.bin_data[1] = -2;
    measured.bin_data[13] = -3;
    const TARNEK_histogram_bin_data merged = merge(measured);

    const uint8_t codes[] = {7, 0, 1, 16, 16, 16};
    const uint8_t repeats[] = {2, 2, 2, 0, 0, 0};
    for (int j = 0; j < 6; ++j) {
        EXPECT_EQ(merged.group_code[j], codes[j]) << j;
        EXPECT_EQ(merged.group_repeats[j], repeats[j]) << j;
    }
    EXPECT_EQ(merged.bin_count, 12);
    EXPECT_EQ(merged.ambient_bin_count, 4);
    EXPECT_EQ(merged.bin_data[0], 3);
    EXPECT_EQ(merged.bin_data[1], -2);
    // Code 7 from groups 0 and 3, code 0 from groups 1 and 4, code 1 from groups 2 and 5.
    EXPECT_EQ(merged.bin_data[2], (21 + 141 + 1) / 2);
    EXPECT_EQ(merged.bin_data[3], (31 + 151 + 1) / 2);
    EXPECT_EQ(merged.bin_data[4], (41 + 161 + 1) / 2);
    EXPECT_EQ(merged.bin_data[11], (111 + 231 + 1) / 2);
    for (int i = 12; i < 24; ++i) {
        EXPECT_EQ(merged.bin_data[i], 0) << i;
    }
    for (size_t offset : differing_bytes(merged, measured)) {
        EXPECT_TRUE(is_layout_byte(offset)) << offset;
    }
}

struct MeanCase {
    int32_t bins[3];
    int32_t mean;
};

TEST(Merge, MeanRoundsHalfAwayFromZeroOnlyForPositiveSums)
{
    // (v + floor(k / 2)) / k truncating toward zero.
    const MeanCase cases[] = {
        {{7, 0, 0}, 2},    {{-7, 0, 0}, -2},  {{8, 0, 0}, 3},    {{-8, 0, 0}, -2},
        {{1, 0, 0}, 0},    {{-1, 0, 0}, 0},   {{-2, 0, 0}, 0},   {{2, 0, 0}, 1},
    };
    for (const MeanCase &c : cases) {
        TARNEK_histogram_bin_data measured = measured_with_codes({9, 9, 9, 1, 2, 3});
        for (int g = 0; g < 3; ++g) {
            measured.bin_data[4 * g] = c.bins[g];
        }
        EXPECT_EQ(merge(measured).bin_data[0], c.mean) << c.bins[0];
    }
}

TEST(Merge, FullScaleBinsDoNotOverflowTheSum)
{
    TARNEK_histogram_bin_data measured = measured_with_codes({4, 4, 4, 4, 4, 4});
    for (int g = 0; g < 6; ++g) {
        measured.bin_data[4 * g] = INT32_MAX;
        measured.bin_data[4 * g + 1] = INT32_MIN;
        measured.bin_data[4 * g + 2] = g % 2 == 0 ? INT32_MAX : INT32_MIN;
    }
    const TARNEK_histogram_bin_data merged = merge(measured);
    EXPECT_EQ(merged.group_repeats[0], 6);
    EXPECT_EQ(merged.bin_data[0], INT32_MAX);
    // (6 * INT32_MIN + 3) / 6 truncates toward zero.
    EXPECT_EQ(merged.bin_data[1], INT32_MIN + 1);
    // (3 * INT32_MAX + 3 * INT32_MIN + 3) / 6 = 0.
    EXPECT_EQ(merged.bin_data[2], 0);
}

TEST(Merge, EmptySlotCodesContributeNothing)
{
    // Codes 16 and above index no sequence: their groups take no slot and their bins are dropped.
    const TARNEK_histogram_bin_data merged = merge(measured_with_codes({16, 3, 200, 3, 255, 15}));
    const uint8_t codes[] = {3, 15, 16, 16, 16, 16};
    const uint8_t repeats[] = {2, 1, 0, 0, 0, 0};
    for (int j = 0; j < 6; ++j) {
        EXPECT_EQ(merged.group_code[j], codes[j]) << j;
        EXPECT_EQ(merged.group_repeats[j], repeats[j]) << j;
    }
    EXPECT_EQ(merged.bin_count, 8);
    EXPECT_EQ(merged.ambient_bin_count, 4);
    EXPECT_EQ(merged.bin_data[0], (41 + 121 + 1) / 2);
    EXPECT_EQ(merged.bin_data[4], 201);
    EXPECT_EQ(merged.bin_data[8], 0);
}

TEST(Merge, AmbientBinsOnlyForCodesSevenAndFifteen)
{
    EXPECT_EQ(merge(measured_with_codes({15, 0, 1, 2, 3, 4})).ambient_bin_count, 4);
    EXPECT_EQ(merge(measured_with_codes({0, 1, 2, 3, 4, 7})).ambient_bin_count, 4);
    EXPECT_EQ(merge(measured_with_codes({0, 1, 2, 3, 4, 23})).ambient_bin_count, 0);
}

TEST(Merge, OnlyTheCapacityIsClearedBeforeSumming)
{
    TARNEK_histogram_bin_data measured = measured_with_codes({0, 1, 2, 3, 4, 5});
    measured.bin_capacity = 8;
    const TARNEK_histogram_bin_data merged = merge(measured);
    // Bins from the capacity on keep the copied value and then receive the group's bins on top.
    EXPECT_EQ(merged.bin_data[7], 71);
    EXPECT_EQ(merged.bin_data[8], 2 * 81);
    EXPECT_EQ(merged.bin_data[23], 2 * 231);

    measured.bin_capacity = 250;
    EXPECT_EQ(merge(measured).bin_data[23], 231);
}

TEST(Merge, FailedCopyIsLoggedAndTheMergeGoesOn)
{
    // Merging a record onto itself makes the bounds-checked copy refuse the overlap.
    TARNEK_histogram_bin_data h = measured_with_codes({0, 1, 2, 3, 4, 5});
    tarnek::testing::LogCapture log;
    EXPECT_EQ(TARNEK_FCTN_00039(&h, &h), 0);
    ASSERT_EQ(log.records().size(), 1u);
    const tarnek::testing::LogRecord r = log.records()[0];
    EXPECT_EQ(r.level, tarnek::platform::LogLevel::kError);
    EXPECT_EQ(r.tag, "HDF_LOG_TAG");
    EXPECT_EQ(r.text, tarnek::testing::overlap_copy_failure("TARNEK_FCTN_00039", r.text));
    // The codes were cleared before they were read, so nothing is merged.
    EXPECT_EQ(h.bin_count, 0);
    EXPECT_EQ(h.group_code[0], 16);
    EXPECT_EQ(h.bin_data[0], 0);
}

}  // namespace
