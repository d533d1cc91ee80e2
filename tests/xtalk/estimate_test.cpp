// Crosstalk rate of the plane over a region and the expected crosstalk histogram scaled from the shape.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>

#include "support/records.h"

using tarnek::testing::differing_bytes;
using tarnek::testing::fill_bytes;

namespace {

// Checks the two steps that turn a calibrated plane into an expected crosstalk histogram. The
// first evaluates offset and gradients over a region of SPADs and returns one rate, four times the
// offset when the plane is flat. The second combines a rate with the duration and SPAD count of a
// merged histogram into an event count and scales the shape by it. Case tables pin down rounding,
// truncation and 32-bit limits.
struct RateCase {
    const char *what;
    uint32_t plane_offset;
    int16_t x_gradient;
    int16_t y_gradient;
    int8_t x_offset;
    int8_t y_offset;
    uint8_t roi_centre_spad;
    uint8_t roi_size;
    int32_t rate;
};

// SPAD 0 is row 0, column 15 (doubled coordinates x = 15, y = -15); SPAD 199 is row 8, column 8.
const RateCase kRateCases[] = {
    {"flat plane, single SPAD", 100, 0, 0, 0, 0, 0, 0x00, 400},
    {"flat plane, any region", 100, 0, 0, 0, 0, 255, 0x37, 400},
    {"centred region, halves add up to one", 100, 100, -37, 0, 0, 199, 0xFF, 401},
    {"centred region, even corner sums", 100, 94, -32, 0, 0, 199, 0xFF, 401},
    {"centred region, cancelling gradients", 100, 5, -5, 0, 0, 199, 0xFF, 400},
    {"x gradient at column 15", 10, 4, 0, 0, 0, 0, 0x00, 70},
    {"negative halves truncate toward zero", 10, 0, 3, 0, 0, 0, 0x00, 18},
    {"negative plane is no crosstalk", 0, -4, 0, 0, 0, 0, 0x00, 0},
    {"odd width reaches one column further down", 0, 2, 0, 0, 0, 0, 0x10, 14},
    {"odd height reaches one row further down", 10, 0, 1, 0, 0, 0, 0x01, 33},
    {"x offset moves the region", 0, 1000, 0, -7, 0, 0, 0x00, 500},
    {"y offset moves the region", 0, 0, 1, 0, 127, 0, 0x00, 120},
    {"rate kept to 32 bits: 2^31", 0x20000000, 0, 0, 0, 0, 0, 0x00, INT32_MIN},
    {"rate kept to 32 bits: 4 * 0xFFFFFFFF", 0xFFFFFFFF, 0, 0, 0, 0, 0, 0x00, -4},
};

TEST(PlaneRate, Cases)
{
    // A gradient acts on doubled coordinates and is halved: offset 10 with gradient 4 at x = 15
    // gives 40 + 4 * 15 / 2 = 70. An x offset of -7 moves the doubled coordinate from 15 to 1, so
    // a gradient of 1000 gives 500.
    for (const RateCase &c : kRateCases) {
        for (uint16_t unused : {uint16_t{0}, uint16_t{0xBEEF}}) {
            int32_t rate = 0x7E7E7E7E;
            EXPECT_EQ(TARNEK_FCTN_00040(c.plane_offset, c.x_gradient, c.y_gradient, c.x_offset, c.y_offset, unused,
                                        c.roi_centre_spad, c.roi_size, &rate),
                      0);
            EXPECT_EQ(rate, c.rate) << c.what;
        }
    }
}

TEST(PlaneRate, FlatPlaneOverEveryRegion)
{
    // With no gradients, position and size must not matter. A step of 17 raises both the row and
    // the column nibble.
    for (uint32_t spad = 0; spad < 256; spad += 17) {
        for (uint32_t size = 0; size < 256; size += 13) {
            int32_t rate = 0;
            TARNEK_FCTN_00040(0x3FFFF, 0, 0, 0, 0, 0, static_cast<uint8_t>(spad), static_cast<uint8_t>(size), &rate);
            EXPECT_EQ(rate, 4 * 0x3FFFF);
        }
    }
}

TEST(PlaneRate, NoOutputNoWrite)
{
    EXPECT_EQ(TARNEK_FCTN_00040(1, 2, 3, 4, 5, 6, 7, 8, nullptr), 0);
}

struct ExpectedRun {
    TARNEK_histogram_bin_data expected;
    TARNEK_histogram_bin_data before;
};

// Shape bins that are not listed keep the pattern 0x22222222 and are scaled too, so callers
// compare only the bins they listed. The list must not be longer than the shape's bin array. The
// copy in before lets a test find the bytes written.
ExpectedRun expect_xtalk(uint32_t duration, uint16_t spad_count, uint32_t rate,
                         std::initializer_list<uint32_t> shape_bins, uint8_t shape_count = 12)
{
    TARNEK_histogram_bin_data merged;
    fill_bytes(merged, 0x11);
    merged.measurement_duration = duration;
    merged.spad_count = spad_count;
    TARNEK_xtalk_bin_data shape;
    fill_bytes(shape, 0x22);
    shape.bin_count = shape_count;
    size_t i = 0;
    for (uint32_t v : shape_bins) {
        shape.bin_data[i++] = v;
    }
    ExpectedRun r;
    fill_bytes(r.expected, 0x77);
    r.before = r.expected;
    EXPECT_EQ(TARNEK_FCTN_00041(&merged, &shape, rate, &r.expected), 0);
    return r;
}

TEST(ExpectedXtalk, ScalesTheShapeByTheExpectedEvents)
{
    // t = 1000, E = ((1000 * 65535 >> 8) + 1024) >> 11 = 125.
    const ExpectedRun r = expect_xtalk(1000, 0xFFFF, 1000, {1024, 1, 5, 512, 0, 0xFFFFFFFF});
    // A scaled bin is (shape * 125 + 512) >> 10: 5 gives 1137 >> 10 = 1, and 512 gives 64512 >> 10
    // = 63.
    const int32_t bins[] = {125, 0, 1, 63, 0, 524288000};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(r.expected.bin_data[i], bins[i]) << i;
    }
}

TEST(ExpectedXtalk, EventCountRoundsAtHalfAnEvent)
{
    // One SPAD (256) and t = 1024 give exactly half an event before the rounding; t = 1023 falls short.
    EXPECT_EQ(expect_xtalk(1024, 256, 1000, {1024}).expected.bin_data[0], 1);
    // 1024 * 999 = 1022976 rounds to t = 1023, and (1023 + 1024) >> 11 = 0.
    EXPECT_EQ(expect_xtalk(1024, 256, 999, {1024}).expected.bin_data[0], 0);
}

// The duration and rate product is rounded to thousandths, then the events and each scaled bin: with one
// SPAD (256) a product of 1023500 is 1023.5 and rounds up to 1024, exactly half an event, which rounds up
// to 1; 1023499 rounds down to 1023 and so to no event. One event scales shape bins 512 and 511 to 1 and 0.
TEST(ExpectedXtalk, EveryRoundingPointAtItsHalf)
{
    EXPECT_EQ(expect_xtalk(1023500, 256, 1, {1024}).expected.bin_data[0], 1);
    EXPECT_EQ(expect_xtalk(1023499, 256, 1, {1024}).expected.bin_data[0], 0);
    const ExpectedRun r = expect_xtalk(1023500, 256, 1, {512, 511, 1536, 1535});
    const int32_t bins[] = {1, 0, 2, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r.expected.bin_data[i], bins[i]) << i;
    }
}

TEST(ExpectedXtalk, ZeroRateGivesZeroBins)
{
    // The rounding constants alone must not produce a count: with a product of 0, both 1024 >> 11
    // and 512 >> 10 are 0.
    const ExpectedRun r = expect_xtalk(0xFFFFFFFF, 0xFFFF, 0, {1024, 2048, 0xFFFFFFFF, 7, 7, 7, 7, 7, 7, 7, 7, 7});
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(r.expected.bin_data[i], 0) << i;
    }
}

TEST(ExpectedXtalk, EventCountSaturatesAtThirtyTwoBits)
{
    // These inputs give about 5.4e9 events, above the 32-bit limit, so the count stops at
    // 0xFFFFFFFF. Shape bin 2048 then doubles it to 0x1FFFFFFFE, which is cut to 0xFFFFFFFE
    // instead of saturating.
    const ExpectedRun r = expect_xtalk(0xFFFFFFFF, 0xFFFF, 10000, {1024, 2048, 1});
    EXPECT_EQ(static_cast<uint32_t>(r.expected.bin_data[0]), 0xFFFFFFFFu);
    // The scaled bin keeps its low 32 bits.
    EXPECT_EQ(static_cast<uint32_t>(r.expected.bin_data[1]), 0xFFFFFFFEu);
    EXPECT_EQ(r.expected.bin_data[2], 4194304);
}

TEST(ExpectedXtalk, WritesTheShapesBinsOnly)
{
    struct {
        uint8_t shape_count;
        size_t bins_written;
    } const cases[] = {{0, 0}, {5, 5}, {12, 12}, {13, 12}, {255, 12}};
    for (const auto &c : cases) {
        const ExpectedRun r = expect_xtalk(1000, 0xFFFF, 1000, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, c.shape_count);
        const std::vector<size_t> changed = differing_bytes(r.expected, r.before);
        // A shape bin of 1 scaled by 125 events rounds to 0, so each written byte turns from 0x77
        // to 0 and counts as changed. Shape counts above 12 are cut to 12.
        ASSERT_EQ(changed.size(), 4 * c.bins_written) << int{c.shape_count};
        for (size_t offset : changed) {
            EXPECT_GE(offset, offsetof(TARNEK_histogram_bin_data, bin_data));
            EXPECT_LT(offset, offsetof(TARNEK_histogram_bin_data, bin_data) + 4 * c.bins_written);
        }
    }
}

}  // namespace
