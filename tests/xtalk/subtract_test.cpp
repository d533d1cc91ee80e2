// Alignment offset, subtraction from a start bin and the one-shot crosstalk correction.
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

// Checks three library calls on hand-made histograms: the bin offset between two zero phases, the
// subtraction of a crosstalk histogram from a given start bin, and the correction that estimates,
// scales and subtracts crosstalk in one call. Records are filled with a byte pattern before the
// relevant fields are set, so that comparing bytes with an earlier copy exposes writes outside the
// expected bins. with_bins builds the histograms of the subtraction tests and also the measured
// one in one_shot_inputs, from which both one-shot tests start.
struct OffsetCase {
    uint8_t vcsel_period;
    uint16_t ref_phase;
    uint16_t other_phase;
    int32_t offset;
};

TEST(AlignmentOffset, Cases)
{
    // Code 11 decodes to 24 bins, code 127 to a period of 0 (no folding), code 128 to 2 bins.
    const OffsetCase cases[] = {
        {11, 5000, 5000, 0},          {11, 5000 + 2048, 5000, 0},   {11, 5000 + 4096, 5000, 1},
        {11, 5000 + 3071, 5000, 0},   {11, 5000 + 3072, 5000, 1},   {11, 0, 3072, -2},
        {11, 0, 1024, -1},            {11, 0, 1, 0},                {11, 4096, 49152 + 0, 1},
        {11, 0, 65535, -8},           {127, 0, 65535, -32},         {127, 65535, 0, 31},
        {128, 10000, 4096 + 100, 4},
    };
    // The expected offsets follow (ref - other - 1024) / 2048, truncated toward zero, with the
    // other phase first reduced modulo the period. Code 11 gives a period of 24 * 2048 = 49152, so
    // 65535 becomes 16383 and -17407 / 2048 gives -8; code 127 leaves 65535 as it is and gives
    // -32.
    for (const OffsetCase &c : cases) {
        TARNEK_histogram_bin_data ref;
        TARNEK_histogram_bin_data other;
        fill_bytes(ref, 0x3C);
        // The other histogram keeps this pattern in its vcsel_period, so the cases hold only when
        // the period is read from ref.
        fill_bytes(other, 0xC3);
        ref.vcsel_period = c.vcsel_period;
        ref.zero_distance_phase = c.ref_phase;
        other.zero_distance_phase = c.other_phase;
        EXPECT_EQ(TARNEK_FCTN_00038(&ref, &other), c.offset)
            << int{c.vcsel_period} << " " << c.ref_phase << " " << c.other_phase;
    }
}

TARNEK_histogram_bin_data with_bins(uint8_t bin_count, int32_t first, int32_t step)
{
    TARNEK_histogram_bin_data h;
    fill_bytes(h, 0x66);
    h.bin_count = bin_count;
    // All 24 bins get a value whatever bin_count says, so a test can pass a count below or above
    // the array size and still know what the bins held.
    for (int32_t i = 0; i < 24; ++i) {
        h.bin_data[i] = first + i * step;
    }
    return h;
}

TEST(SubtractFromBin, BoundIsTheCrosstalkBinCount)
{
    TARNEK_histogram_bin_data h = with_bins(3, 100, 10);
    const TARNEK_histogram_bin_data before = h;
    const TARNEK_histogram_bin_data x = with_bins(8, 1, 1);
    EXPECT_EQ(TARNEK_FCTN_00055(&h, &x, 4), 0);
    // Bins 4 .. 7 lose crosstalk bins 0 .. 3, whatever the histogram's own count.
    for (int j = 0; j < 24; ++j) {
        // Crosstalk bin k holds k + 1 and lands on bin k + 4, so bin j loses j - 3: bin 4 goes
        // from 140 to 139 and bin 7 from 170 to 166.
        const int32_t want = (j >= 4 && j < 8) ? before.bin_data[j] - (j - 3) : before.bin_data[j];
        EXPECT_EQ(h.bin_data[j], want) << j;
    }
    for (size_t offset : differing_bytes(h, before)) {
        // Bins are four bytes wide, so 16 and 32 are the byte offsets of bins 4 and 8.
        EXPECT_GE(offset, offsetof(TARNEK_histogram_bin_data, bin_data) + 16);
        EXPECT_LT(offset, offsetof(TARNEK_histogram_bin_data, bin_data) + 32);
    }
}

TEST(SubtractFromBin, StartAtOrBeyondTheCountChangesNothing)
{
    // A start of 8 equals the crosstalk count and is the first one with nothing to subtract; 255
    // also lies past the 24-bin array, so no bin may be indexed with it.
    for (uint8_t start : {uint8_t{8}, uint8_t{9}, uint8_t{255}}) {
        TARNEK_histogram_bin_data h = with_bins(24, 100, 10);
        const TARNEK_histogram_bin_data before = h;
        const TARNEK_histogram_bin_data x = with_bins(8, 1, 1);
        TARNEK_FCTN_00055(&h, &x, start);
        EXPECT_TRUE(same_bytes(h, before)) << int{start};
    }
}

TEST(SubtractFromBin, BinsStopAtZeroAndDifferencesWrapIn32Bits)
{
    TARNEK_histogram_bin_data h = with_bins(24, 0, 0);
    TARNEK_histogram_bin_data x = with_bins(5, 0, 0);
    // The stop at zero applies to the difference, not to the operands: -5 - (-10) gives 5 and is
    // kept although the bin was negative.
    const int32_t bins[] = {10, 10, INT32_MAX, INT32_MIN, -5};
    const int32_t xtalk[] = {10, 11, -1, 1, -10};
    // As in the phase-aligned subtraction: INT32_MAX - (-1) wraps negative and stops at 0, INT32_MIN - 1
    // wraps positive.
    const int32_t want[] = {0, 0, 0, INT32_MAX, 5};
    for (int j = 0; j < 5; ++j) {
        h.bin_data[j] = bins[j];
        x.bin_data[j] = xtalk[j];
    }
    TARNEK_FCTN_00055(&h, &x, 0);
    for (int j = 0; j < 5; ++j) {
        EXPECT_EQ(h.bin_data[j], want[j]) << j;
    }
}

TEST(SubtractFromBin, CountBeyondTheArrayStopsAtItsEnd)
{
    TARNEK_histogram_bin_data h = with_bins(24, 100, 0);
    const TARNEK_histogram_bin_data x = with_bins(255, 1, 0);
    // With a count of 255 the array size is the effective bound, which leaves bins 20 to 23 to
    // lose 1.
    TARNEK_FCTN_00055(&h, &x, 20);
    EXPECT_EQ(h.bin_data[19], 100);
    EXPECT_EQ(h.bin_data[20], 99);
    EXPECT_EQ(h.bin_data[23], 99);
}

struct OneShot {
    TARNEK_xtalk_plane_params plane;
    TARNEK_roi_params roi;
    TARNEK_xtalk_bin_data shape;
    TARNEK_histogram_bin_data measured;
    TARNEK_histogram_bin_data corrected;
    TARNEK_histogram_bin_data xtalk;
};

// Plane offset 250 over a flat plane gives the rate 1000; with duration 1000 and 0xFFFF SPADs, 125 events.
OneShot one_shot_inputs()
{
    OneShot s;
    fill_bytes(s.plane, 0xFF);
    s.plane.plane_offset = 250;
    s.plane.x_gradient = 0;
    s.plane.y_gradient = 0;
    fill_bytes(s.roi, 0xEE);
    s.roi.roi_centre_spad = 199;
    s.roi.roi_size = 0x33;
    fill_bytes(s.shape, 0x22);
    s.shape.bin_count = 3;
    // The shape is in units of 1/1024: scaled by 125 events, 1024 gives 125, 4096 gives 500, and
    // 512 gives 62.5, expected as 63.
    s.shape.bin_data[0] = 1024;
    s.shape.bin_data[1] = 4096;
    s.shape.bin_data[2] = 512;
    s.measured = with_bins(24, 1000, 100);
    s.measured.measurement_duration = 1000;
    s.measured.spad_count = 0xFFFF;
    s.measured.ambient_bin_count = 1;
    fill_bytes(s.corrected, 0x99);
    fill_bytes(s.xtalk, 0x77);
    // One more than the shape's three bins, which tells the two counts apart: the correction must
    // leave this field alone and use it as its end bin.
    s.xtalk.bin_count = 4;
    return s;
}

TEST(OneShotCorrection, EstimatesScalesAndSubtracts)
{
    OneShot s = one_shot_inputs();
    const TARNEK_histogram_bin_data xtalk_before = s.xtalk;
    EXPECT_EQ(TARNEK_FCTN_00054(&s.plane, &s.roi, &s.shape, &s.measured, &s.corrected, &s.xtalk), 0);
    EXPECT_EQ(s.xtalk.bin_data[0], 125);
    EXPECT_EQ(s.xtalk.bin_data[1], 500);
    EXPECT_EQ(s.xtalk.bin_data[2], 63);
    for (size_t offset : differing_bytes(s.xtalk, xtalk_before)) {
        EXPECT_LT(offset, offsetof(TARNEK_histogram_bin_data, bin_data) + 12);
    }
    // From the ambient bin count on, up to the crosstalk histogram's own count of 4.
    TARNEK_histogram_bin_data want = s.measured;
    want.bin_data[1] = 1100 - 125;
    want.bin_data[2] = 1200 - 500;
    want.bin_data[3] = 1300 - 63;
    EXPECT_TRUE(same_bytes(s.corrected, want)) << differing_bytes(s.corrected, want).size();
}

TEST(OneShotCorrection, FailedCopyIsLoggedAndTheCorrectionGoesOn)
{
    OneShot s = one_shot_inputs();
    // With a count of 3 the subtraction covers bins 1 and 2, which is why bin 3 keeps its 1300
    // below.
    s.xtalk.bin_count = 3;
    tarnek::testing::LogCapture log;
    // The measured histogram is passed as its own destination, so the copy overlaps and fails; its
    // bins survive and are corrected in place. The capture has to exist before the call to see the
    // message.
    EXPECT_EQ(TARNEK_FCTN_00054(&s.plane, &s.roi, &s.shape, &s.measured, &s.measured, &s.xtalk), 0);
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0].tag, "HDF_LOG_TAG");
    EXPECT_EQ(log.records()[0].text, tarnek::testing::overlap_copy_failure("TARNEK_FCTN_00054", log.texts()[0]));
    EXPECT_EQ(s.measured.bin_data[1], 1100 - 125);
    EXPECT_EQ(s.measured.bin_data[3], 1300);
}

}  // namespace
