// Crosstalk calibration entry: plane model and shape end to end, missing samples, copy failure texts.
#include <gtest/gtest.h>

#include <random>

#include "calibration_checks.h"
#include "support/log_capture.h"
#include "support/records.h"
#include "xtalk/calibration.h"

using tarnek::testing::fill_bytes;
using tarnek::testing::same_bytes;

namespace {

// A crosstalk peak of 2048, 4096 and 1024 events over an ambient of 100 behind four ambient bins.
TARNEK_xtalk_calibration_input measurement()
{
    TARNEK_xtalk_calibration_input in;
    // A known nonzero filler gives the fields not set below a defined value.
    fill_bytes(in, 0x3C);
    // Samples 0 and 1 lead to the x gradient, (800 - 0) / 8 = 100, and samples 2 and 3 to the y
    // gradient, (50 - 100) / 8 = -6.25, kept as -6. Sample 4 gives the plane offset, 0x40000 / 4 =
    // 0x10000.
    const uint32_t rates[5] = {0, 800, 100, 50, 0x40000};
    for (uint32_t k = 0; k < 5; ++k) {
        in.samples[k].valid = 1;
        in.samples[k].rate = rates[k];
    }
    // Shape bins are events * 1024 / 4096, so the peak of 2048, 4096 and 1024 becomes 512, 1024
    // and 256.
    in.samples[4].normalising_count = 4096;
    TARNEK_histogram_bin_data &h = in.histogram;
    TARNEK_init_histogram_bin_data_struct(100, 24, &h);
    // The peak is added to the ambient level already in the bins, so bin 6 holds 2148. Once the
    // four ambient bins are removed, bins 6 to 8 become 2 to 4.
    h.bin_data[6] += 2048;
    h.bin_data[7] += 4096;
    h.bin_data[8] += 1024;
    h.ambient_bin_count = 4;
    h.group_code[0] = 7;
    h.ambient_per_bin = 100;
    h.zero_distance_phase = 100;
    h.reference_phase = 0x1234;
    in.window_start_bin = 18;
    in.window_end_bin = 4;
    return in;
}

TEST(CalibrationEntry, PlaneAndRotatedShapeOfAMeasurement)
{
    const auto in = measurement();
    const auto sent = in;
    TARNEK_xtalk_bin_data shape;
    fill_bytes(shape, 0x99);
    TARNEK_xtalk_plane_model plane;
    fill_bytes(plane, 0x88);
    EXPECT_EQ(TARNEK_xtalk_calibration_process_data(&in, &shape, &plane), 0);
    EXPECT_TRUE(same_bytes(in, sent));

    EXPECT_EQ(plane.plane_offset, 0x10000u);
    EXPECT_EQ(plane.x_gradient, 100);
    EXPECT_EQ(plane.y_gradient, -6);
    // Window 18 .. 4 of the 20 remaining bins wraps: one bin of rotation moves the peak from 2 .. 4 to 3 .. 5.
    const uint32_t expected[12] = {0, 0, 0, 512, 1024, 256, 0, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(shape.bin_data[i], expected[i]) << i;
    }
    EXPECT_EQ(shape.bin_count, 12);
    // The phase grows by 2048 along with the one-bin move of the peak.
    EXPECT_EQ(shape.zero_distance_phase, 100 + 2048);
    EXPECT_EQ(shape.reference_phase, 0x1234);
    EXPECT_EQ(shape.bin_capacity, 24);
    const auto *bytes = reinterpret_cast<const uint8_t *>(&shape);
    // These offsets must still hold the 0x99 filler, so the entry may not overwrite the shape as
    // one block.
    for (size_t o : {1, 2, 3, 11, 70, 71}) {
        EXPECT_EQ(bytes[o], 0x99) << "padding byte " << o;
    }
}

TEST(CalibrationEntry, WithoutTheCentreSampleOnlyThePlaneIsWritten)
{
    auto in = measurement();
    in.samples[4].valid = 0;
    TARNEK_xtalk_bin_data shape;
    fill_bytes(shape, 0x99);
    const auto shape_before = shape;
    TARNEK_xtalk_plane_model plane;
    fill_bytes(plane, 0x88);
    EXPECT_EQ(TARNEK_xtalk_calibration_process_data(&in, &shape, &plane), 0);
    // The offset depends on the centre sample and falls to 0 without it, while the gradients still
    // come from samples 0 to 3. The status stays 0, so a caller cannot tell from it that no shape
    // was written.
    EXPECT_EQ(plane.plane_offset, 0u);
    EXPECT_EQ(plane.x_gradient, 100);
    EXPECT_EQ(plane.y_gradient, -6);
    EXPECT_TRUE(same_bytes(shape, shape_before));
}

TEST(CalibrationEntry, AMissingGradientSampleGivesAFlatPlane)
{
    auto in = measurement();
    // Sample 1 belongs to the x pair, yet the y gradient becomes 0 too: one missing sample
    // flattens both directions. Offset and shape do not depend on it.
    in.samples[1].valid = 0;
    TARNEK_xtalk_bin_data shape;
    TARNEK_xtalk_plane_model plane;
    fill_bytes(plane, 0x88);
    TARNEK_xtalk_calibration_process_data(&in, &shape, &plane);
    EXPECT_EQ(plane.x_gradient, 0);
    EXPECT_EQ(plane.y_gradient, 0);
    EXPECT_EQ(plane.plane_offset, 0x10000u);
    EXPECT_EQ(shape.bin_data[4], 1024u);
}

TEST(CalibrationEntry, AllBinsAmbientGivesAnEmptyShape)
{
    auto in = measurement();
    in.histogram.ambient_bin_count = 24;
    TARNEK_xtalk_bin_data shape;
    TARNEK_xtalk_plane_model plane;
    EXPECT_EQ(TARNEK_xtalk_calibration_process_data(&in, &shape, &plane), 0);
    // The count is still 12 with no bins left after the ambient ones, and the phase stays at 100
    // because no rotation is applied.
    EXPECT_EQ(shape.bin_count, 12);
    EXPECT_EQ(shape.zero_distance_phase, 100);
    // The removal shifts nothing when every bin is ambient: the stale bins are read, ambient-free.
    EXPECT_EQ(shape.bin_data[6], 2048u * 1024u / 4096u);
}

// Each of the entry's copies fails on overlapping records; the texts differ only in the blank or tabs.
TEST(CalibrationEntry, CopyFailureTexts)
{
    TARNEK_histogram_bin_data h;
    fill_bytes(h, 1);
    const std::string name = "TARNEK_xtalk_calibration_process_data";
    const struct {
        void (*copy)(TARNEK_histogram_bin_data *, const TARNEK_histogram_bin_data *);
        const char *between;
    } copies[] = {{tarnek::xtalk::copy_calibration_histogram, " "},
                  {tarnek::xtalk::keep_raw_calibration_histogram, "\t\t\t\t\t"}};
    for (const auto &c : copies) {
        tarnek::testing::LogCapture capture;
        // Passing the same record as source and destination is the overlap that makes memcpy_s
        // fail.
        c.copy(&h, &h);
        tarnek::testing::expect_copy_failure(capture.records(), name, c.between);
    }
}

TEST(CalibrationEntry, ASuccessfulCalibrationLogsNothing)
{
    const auto in = measurement();
    TARNEK_xtalk_bin_data shape;
    TARNEK_xtalk_plane_model plane;
    // Capturing starts after the input is built, so only messages from the calibration call count.
    tarnek::testing::LogCapture capture;
    TARNEK_xtalk_calibration_process_data(&in, &shape, &plane);
    EXPECT_TRUE(capture.records().empty());
}

// Any bytes at all in the request: status 0, the request unchanged, the shape's padding untouched.
TEST(CalibrationEntry, ArbitraryInputIsAbsorbed)
{
    std::mt19937 rng(5);
    for (int n = 0; n < 3000; ++n) {
        TARNEK_xtalk_calibration_input in;
        tarnek::testing::fill_random(in, rng);
        // Odd runs have a valid centre sample and even runs do not, so both the path that writes
        // the shape and the one that skips it are covered.
        in.samples[4].valid = static_cast<uint8_t>(n & 1);
        if (n % 3 == 0) {
            // Values 0 to 25 reach one past the 24 bins, so the limits are hit often; unrestricted
            // bytes would mostly lie far above them.
            in.histogram.bin_count = static_cast<uint8_t>(rng() % 26);
            in.histogram.ambient_bin_count = static_cast<uint8_t>(rng() % 26);
        }
        const auto sent = in;
        TARNEK_xtalk_bin_data shape;
        fill_bytes(shape, 0x99);
        TARNEK_xtalk_plane_model plane;
        ASSERT_EQ(TARNEK_xtalk_calibration_process_data(&in, &shape, &plane), 0);
        ASSERT_TRUE(same_bytes(in, sent));
        const auto *bytes = reinterpret_cast<const uint8_t *>(&shape);
        for (size_t o : {1, 2, 3, 11, 70, 71}) {
            ASSERT_EQ(bytes[o], 0x99);
        }
    }
}

}  // namespace
