// Crosstalk calibration steps: gradients, offset, ambient subtraction, window, rotation and shape.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "calibration_checks.h"
#include "support/records.h"

using tarnek::testing::differing_bytes;
using tarnek::testing::fill_bytes;
using tarnek::testing::make_histogram;
using tarnek::testing::same_bytes;

namespace {

// Exercises the crosstalk calibration steps singly and then chained: sample rates become plane
// gradients and an offset, while a histogram loses its ambient level and ambient bins, is cut to a
// window and is scaled into a shape. The steps keep intermediate results in a shared work record.
// Tests fill records with a byte pattern, run a step and compare bytes with an earlier copy, so a
// stray write shows up. The asserted byte offsets follow the record layouts and must change with
// them.
TARNEK_xtalk_calibration_input input_with_rates(std::vector<uint32_t> rates, uint8_t invalid_sample = 0xFF)
{
    TARNEK_xtalk_calibration_input in;
    fill_bytes(in, 0x3C);
    for (uint32_t k = 0; k < TARNEK_XTALK_SAMPLES; ++k) {
        // The default index 0xFF matches none of the four samples used for the gradients, so those
        // stay valid.
        in.samples[k].valid = k == invalid_sample ? 0 : 1;
        in.samples[k].rate = k < rates.size() ? rates[k] : 0;
    }
    return in;
}

struct GradientCase {
    std::vector<uint32_t> rates;
    int16_t x;
    int16_t y;
};

TEST(CalibrationGradients, DifferencesOverEightSaturatingAt32767)
{
    const auto neg = [](int32_t v) { return static_cast<uint32_t>(v); };
    // x is (rates[1] - rates[0]) / 8 and y is (rates[3] - rates[2]) / 8, truncated toward zero: 50
    // - 100 = -50 gives -6. The lower limit is -32767, so -262144 / 8 = -32768 is raised by one.
    // In the last row 0x7FFFFFFF - 0x80000000 wraps to -1, which divides to 0.
    const GradientCase cases[] = {
        {{0, 800, 100, 50}, 100, -6},
        {{262144, 0, 0, neg(-262143)}, -32767, -32767},
        {{0, 300000, 0, 262143}, 32767, 32767},
        {{0, 262136, 8, 0}, 32767, -1},
        // The difference wraps in 32 bits instead of overflowing.
        {{0x80000000u, 0x7FFFFFFFu, 1, 0x80000000u}, 0, 32767},
    };
    for (const GradientCase &c : cases) {
        const auto in = input_with_rates(c.rates);
        TARNEK_xtalk_calibration_work work;
        fill_bytes(work, 0x77);
        int16_t x = 1, y = 1;
        EXPECT_EQ(TARNEK_FCTN_00047(&in, &work, &x, &y), 0);
        EXPECT_EQ(x, c.x) << c.rates[0] << " " << c.rates[1];
        EXPECT_EQ(y, c.y) << c.rates[2] << " " << c.rates[3];
        EXPECT_EQ(work.x_gradient, c.x);
        EXPECT_EQ(work.y_gradient, c.y);
        for (size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(work.sample_rate[k], static_cast<int32_t>(c.rates[k]));
        }
    }
}

TEST(CalibrationGradients, AnInvalidSampleFlattensBothGradientsAndZeroesItsRate)
{
    // Sample 2 belongs to the y pair only, yet x must become 0 too: samples 0 and 1 alone would
    // give (20 - 10) / 8 = 1. With just the rate zeroed, y would be 40 / 8 = 5.
    const auto in = input_with_rates({10, 20, 30, 40}, 2);
    TARNEK_xtalk_calibration_work work;
    fill_bytes(work, 0x77);
    TARNEK_xtalk_calibration_work before = work;
    int16_t x = 9, y = 9;
    TARNEK_FCTN_00047(&in, &work, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(work.sample_rate[0], 10);
    EXPECT_EQ(work.sample_rate[1], 20);
    EXPECT_EQ(work.sample_rate[2], 0);
    EXPECT_EQ(work.sample_rate[3], 40);
    // Rates and gradients only: bytes 0 to 19.
    for (size_t offset : differing_bytes(work, before)) {
        EXPECT_LT(offset, 20u);
    }
}

struct OffsetCase {
    uint8_t valid;
    uint32_t rate;
    uint32_t plane_offset;
    uint32_t offset_rate;
};

TEST(CalibrationOffset, RateOverFourLimitedTo18Bits)
{
    // The 18-bit limit applies to the returned offset only: for 0xFFFFFFFF the output stops at
    // 0x3FFFF while the work record keeps the full quotient 0x3FFFFFFF. 0xFFFFC / 4 meets the
    // limit exactly. An invalid sample gives 0 in both places.
    const OffsetCase cases[] = {
        {1, 0xFFFFB, 0x3FFFE, 0x3FFFE},
        {1, 0xFFFFC, 0x3FFFF, 0x3FFFF},
        {1, 0xFFFFFFFF, 0x3FFFF, 0x3FFFFFFF},
        {1, 3, 0, 0},
        {0, 0x1000, 0, 0},
    };
    for (const OffsetCase &c : cases) {
        TARNEK_xtalk_rate_sample sample;
        fill_bytes(sample, 0x11);
        sample.valid = c.valid;
        sample.rate = c.rate;
        TARNEK_xtalk_calibration_work work;
        fill_bytes(work, 0x77);
        TARNEK_xtalk_calibration_work before = work;
        uint32_t offset = 0xDEAD;
        EXPECT_EQ(TARNEK_FCTN_00048(&sample, &work, &offset), 0);
        EXPECT_EQ(offset, c.plane_offset) << c.rate;
        EXPECT_EQ(work.offset_rate, c.offset_rate) << c.rate;
        for (size_t o : differing_bytes(work, before)) {
            EXPECT_TRUE(o >= 364 && o < 368) << o;
        }
    }
}

TEST(CalibrationSubtract, WrapsWithoutClampAndStopsAtTheArray)
{
    auto h = make_histogram({5, std::numeric_limits<int32_t>::min(), 0});
    TARNEK_FCTN_00037(&h, 6);
    EXPECT_EQ(h.bin_data[0], -1);
    EXPECT_EQ(h.bin_data[1], std::numeric_limits<int32_t>::max() - 5);
    EXPECT_EQ(h.bin_data[2], -6);
    EXPECT_EQ(h.bin_data[3], 0);

    TARNEK_histogram_bin_data wide;
    fill_bytes(wide, 0);
    TARNEK_init_histogram_bin_data_struct(10, 24, &wide);
    // A count of 200 exceeds the array, so the loop has to stop at TARNEK_HIST_BINS. The bins go
    // from 10 to 7, and only their 96 bytes, 24 to 119, may change.
    wide.bin_count = 200;
    const TARNEK_histogram_bin_data before = wide;
    TARNEK_FCTN_00037(&wide, 3);
    for (size_t i = 0; i < TARNEK_HIST_BINS; ++i) {
        EXPECT_EQ(wide.bin_data[i], 7);
    }
    for (size_t o : differing_bytes(wide, before)) {
        EXPECT_TRUE(o >= 24 && o < 120) << o;
    }
}

TEST(CalibrationNoiseThreshold, SixTimesTheRootOfAtLeastOne)
{
    // The root is cut to a whole number before the multiplication: 99 gives 9 and so 6 * 9 = 54,
    // not 59. An ambient of 0 or below counts as 1, which makes the threshold the factor itself.
    // The largest int32 has the root 46340.
    const struct {
        uint8_t factor;
        int32_t ambient;
        int32_t threshold;
    } cases[] = {{6, 100, 60}, {6, 0, 6}, {6, -5, 6}, {6, 99, 54}, {255, 0x7FFFFFFF, 255 * 46340}, {0, 100, 0}};
    for (const auto &c : cases) {
        int32_t t = -1;
        EXPECT_EQ(TARNEK_FCTN_00051(c.factor, c.ambient, &t), 0);
        EXPECT_EQ(t, c.threshold) << int{c.factor} << " " << c.ambient;
    }
}

// 24 bins of 1000 + i behind four ambient bins: 20 bins of 1004 .. 1023 after the removal.
TARNEK_histogram_bin_data twenty_bins_behind_ambient()
{
    TARNEK_histogram_bin_data h;
    fill_bytes(h, 0x2B);
    TARNEK_init_histogram_bin_data_struct(0, 24, &h);
    for (int32_t i = 0; i < 24; ++i) {
        h.bin_data[i] = 1000 + i;
    }
    h.ambient_bin_count = 4;
    h.group_code[0] = 7;
    h.zero_distance_phase = 300;
    return h;
}

struct WindowCase {
    uint8_t start;
    uint8_t end;
    uint32_t rotation;
    std::set<uint32_t> kept;  // positions that keep a value after the window
};

TEST(CalibrationWindow, TwentyBinWindowsAndTheirRotation)
{
    // A window whose start lies below its end is cut in place. Otherwise the bins are rotated up
    // until the start bin sits in the last position: by 19 - 18 = 1 for 18..2 and by 19 - 7 = 12
    // for 7..7. The kept run then begins at position 19 and goes on from 0. Each position of
    // rotation adds 2048 to the phase. Limits are taken modulo the bin count, so start 25 acts as
    // 5.
    const WindowCase cases[] = {
        {5, 9, 0, {5, 6, 7, 8, 9}},
        {18, 2, 1, {19, 0, 1, 2, 3}},
        {19, 2, 0, {19, 0, 1, 2}},
        {7, 7, 12, {19}},
        {25, 9, 0, {5, 6, 7, 8, 9}},
        {0, 19, 0, {}},  // the whole histogram; filled in below
        {19, 19, 0, {19}},
    };
    for (WindowCase c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.start} << ".." << int{c.end});
        if (c.start == 0 && c.end == 19) {
            for (uint32_t i = 0; i < 20; ++i) {
                c.kept.insert(i);
            }
        }
        auto h = twenty_bins_behind_ambient();
        EXPECT_EQ(TARNEK_FCTN_00052(&h, 0, c.start, c.end), 0);
        EXPECT_EQ(h.bin_count, 20);
        EXPECT_EQ(h.ambient_bin_count, 0);
        EXPECT_EQ(h.zero_distance_phase, 300 + 2048 * c.rotation);
        for (uint32_t p = 0; p < 20; ++p) {
            // Position p holds the bin that sat at (p - rotation) mod 20 after the removal.
            const int32_t rotated = 1004 + static_cast<int32_t>((p + 20 - c.rotation) % 20);
            EXPECT_EQ(h.bin_data[p], c.kept.count(p) ? rotated : 0) << "position " << p;
        }
        // The removal leaves the last four slots as they were; the window does not touch them.
        for (uint32_t p = 20; p < 24; ++p) {
            EXPECT_EQ(h.bin_data[p], 1000 + static_cast<int32_t>(p));
        }
    }
}

TEST(CalibrationWindow, BinsEqualToTheThresholdStayAndThoseBelowAreCleared)
{
    auto h = make_histogram({59, 60, 61, -100});
    TARNEK_FCTN_00052(&h, 60, 0, 3);
    EXPECT_EQ(h.bin_data[0], 0);
    EXPECT_EQ(h.bin_data[1], 60);
    EXPECT_EQ(h.bin_data[2], 61);
    EXPECT_EQ(h.bin_data[3], 0);
}

TEST(CalibrationWindow, NoBinsLeftAfterTheRemovalLeavesPhaseAndBins)
{
    auto h = twenty_bins_behind_ambient();
    // Four bins less four ambient ones leave a count of 0, which cannot serve as a modulus. With
    // 20 bins left, the window 18..2 would add 2048 to the phase, so an unchanged 300 shows that
    // the rotation is skipped. The removal still moves the later bins down by four.
    h.bin_count = 4;
    TARNEK_FCTN_00052(&h, 0, 18, 2);
    EXPECT_EQ(h.bin_count, 0);
    EXPECT_EQ(h.zero_distance_phase, 300);
    for (int32_t i = 0; i < 20; ++i) {
        EXPECT_EQ(h.bin_data[i], 1004 + i);
    }
}

TEST(CalibrationWindow, ABinCountBeyondTheArrayIsWindowedOverTheArray)
{
    auto h = twenty_bins_behind_ambient();
    h.ambient_bin_count = 0;
    h.group_code[0] = 0;
    h.bin_count = 30;
    const auto before = h;
    // Over 24 bins: start 27 is bin 3, end 26 is bin 2, so the window wraps and is rotated by 20.
    TARNEK_FCTN_00052(&h, 0, 27, 26);
    EXPECT_EQ(h.bin_count, 30);
    EXPECT_EQ(h.zero_distance_phase, static_cast<uint16_t>(300 + 2048 * 20));
    for (uint32_t p = 0; p < 24; ++p) {
        // Moving up by 20 of 24 positions equals moving down by 4: position 23 receives bin 27 mod
        // 24 = 3, the start bin. The wrapped window covers all 24 bins, so none is cleared.
        EXPECT_EQ(h.bin_data[p], before.bin_data[(p + 4) % 24]) << p;
    }
    for (size_t o : differing_bytes(h, before)) {
        EXPECT_TRUE((o >= 24 && o < 120) || o == 156 || o == 157) << o;
    }
}

TARNEK_xtalk_rate_sample sample_with_count(int32_t count)
{
    TARNEK_xtalk_rate_sample s;
    fill_bytes(s, 0x44);
    s.valid = 1;
    s.normalising_count = count;
    return s;
}

TEST(CalibrationShape, EntriesAreRoundedFractionsOfTheNormalisingCount)
{
    // An entry is (bin * 1024 + count / 2) / count. With a count of 4096 that is a quarter of the
    // bin, rounded: 9 gives 2.25 and so 2, 10 gives 2.5 and so 3. The negative bin becomes 0, and
    // the thirteenth bin, 99, has no entry.
    auto h = make_histogram({0, -5, 4096, 1, 2048, 3, 1000000, 7, 0x7FFFFFFF, 9, 10, 11, 99});
    h.header_2 = 0xA1;
    h.header_word = 0xA2A3A4A5;
    h.first_bin = 0xA6;
    h.bin_capacity = 0xA7;
    h.reference_phase = 0xA8A9;
    h.phase_start_bin = 0xAA;
    h.reference_start_bin = 0xAB;
    h.pulse_width = 0xACAD;
    h.oscillator_frequency = 0xAEAF;
    h.zero_distance_phase = 0xB0B1;
    const auto sample = sample_with_count(4096);
    TARNEK_xtalk_calibration_work work;
    fill_bytes(work, 0x77);
    const TARNEK_xtalk_calibration_work work_before = work;
    TARNEK_xtalk_bin_data shape;
    fill_bytes(shape, 0x99);
    EXPECT_EQ(TARNEK_FCTN_00053(&h, &sample, &work, &shape), 0);

    const uint32_t expected[12] = {0, 0, 1024, 0, 512, 1, 250000, 2, 536870912, 2, 3, 3};
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(shape.bin_data[i], expected[i]) << i;
        EXPECT_EQ(work.shape_bins[i], expected[i]) << i;
    }
    EXPECT_EQ(shape.bin_count, 12);
    EXPECT_EQ(shape.header_2, 0xA1);
    EXPECT_EQ(shape.header_word, 0xA2A3A4A5u);
    EXPECT_EQ(shape.first_bin, 0xA6);
    EXPECT_EQ(shape.bin_capacity, 0xA7);
    EXPECT_EQ(shape.reference_phase, 0xA8A9);
    EXPECT_EQ(shape.phase_start_bin, 0xAA);
    EXPECT_EQ(shape.reference_start_bin, 0xAB);
    EXPECT_EQ(shape.pulse_width, 0xACAD);
    EXPECT_EQ(shape.oscillator_frequency, 0xAEAF);
    EXPECT_EQ(shape.zero_distance_phase, 0xB0B1);
    const auto *bytes = reinterpret_cast<const uint8_t *>(&shape);
    for (size_t o : {1, 2, 3, 11, 70, 71}) {
        EXPECT_EQ(bytes[o], 0x99) << "padding byte " << o;
    }
    EXPECT_TRUE(same_bytes(work.processed_histogram, h));
    for (size_t o : differing_bytes(work, work_before)) {
        // The step writes from byte 192 on but has to spare offset_rate, which starts at 364
        // within that range. The comparison after the loop covers its other bytes.
        EXPECT_GE(o, 192u) << o;
        EXPECT_NE(o, 364u);
    }
    EXPECT_EQ(work.offset_rate, work_before.offset_rate);
}

TEST(CalibrationShape, ZeroAndNegativeNormalisingCounts)
{
    auto h = make_histogram({1, 100, 4096, 0x7FFFFFFF});
    TARNEK_xtalk_calibration_work work;
    TARNEK_xtalk_bin_data shape;
    // A count of 0 gives zero entries instead of a division by zero. With a count of 1 the last
    // bin scales to 0x1FFFFFFFC00 and keeps its low 32 bits. For -2049 the half rounds down to
    // -1025: bin 1 gives 1024 - 1025 = -1, which as an unsigned 64-bit value is above the divisor
    // and yields 1. A half of -1024 would yield 0.
    const struct {
        int32_t count;
        uint32_t entries[4];
    } cases[] = {
        {0, {0, 0, 0, 0}},
        {1, {1024, 102400, 4194304, 0xFFFFFC00u}},
        {3, {341, 34133, 1398101, 0xAAAAA955u}},
        // Taken as unsigned 64-bit, a negative count divides everything below its half to 1 and the rest to 0.
        {-1, {0, 0, 0, 0}},
        {-300000, {1, 1, 0, 0}},
        {-2049, {1, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        const auto sample = sample_with_count(c.count);
        TARNEK_FCTN_00053(&h, &sample, &work, &shape);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(shape.bin_data[i], c.entries[i]) << c.count << " entry " << i;
        }
    }
}

TEST(CalibrationShape, LeadingAmbientBinsBeyondTwelveReadNothingPastTheArray)
{
    TARNEK_histogram_bin_data h;
    fill_bytes(h, 0);
    TARNEK_init_histogram_bin_data_struct(2048, 24, &h);
    // Entry i comes from bin 20 + i. Entries 0 to 3 use bins 20 to 23 and give 2048 * 1024 / 2048
    // = 1024; later ones would lie past the array and must be 0.
    h.ambient_bin_count = 20;
    const auto sample = sample_with_count(2048);
    TARNEK_xtalk_calibration_work work;
    TARNEK_xtalk_bin_data shape;
    TARNEK_FCTN_00053(&h, &sample, &work, &shape);
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(shape.bin_data[i], i < 4 ? 1024u : 0u) << i;
    }
}

TEST(CalibrationShape, HistogramIntoShapeLeavesTheRawHistogram)
{
    auto h = twenty_bins_behind_ambient();
    h.ambient_per_bin = 1000;
    const auto sample = sample_with_count(1024);
    TARNEK_xtalk_calibration_work work;
    fill_bytes(work, 0x77);
    const auto before = work;
    TARNEK_xtalk_bin_data shape;
    // Zero entries need both steps: without the subtraction, bins of 1004 to 1015 would pass the
    // threshold, and without the threshold the small remainders 4 to 15 would appear in the shape.
    EXPECT_EQ(TARNEK_FCTN_00049(&h, &work, &sample, 0, 11, &shape), 0);
    EXPECT_TRUE(same_bytes(work.raw_histogram, before.raw_histogram));
    // After the ambient of 1000 is subtracted, bins 4 .. 15 hold 4 .. 15, below 6 * sqrt(1000) = 186.
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(shape.bin_data[i], 0u);
    }
    EXPECT_EQ(h.ambient_per_bin, 1000);
    EXPECT_EQ(h.bin_count, 20);
}

TEST(CalibrationShape, AFailedCopyIntoTheProcessedHistogramIsLoggedAndTheShapeIsStillWritten)
{
    TARNEK_xtalk_calibration_work work;
    fill_bytes(work, 0);
    TARNEK_init_histogram_bin_data_struct(1024, 12, &work.processed_histogram);
    const auto sample = sample_with_count(1024);
    TARNEK_xtalk_bin_data shape;
    tarnek::testing::LogCapture capture;
    // The source is the same record the step copies into, so the copy is refused. The entries
    // still come from that source: 1024 * 1024 / 1024 = 1024.
    EXPECT_EQ(TARNEK_FCTN_00053(&work.processed_histogram, &sample, &work, &shape), 0);
    tarnek::testing::expect_copy_failure(capture.records(), "TARNEK_FCTN_00053", " ");
    EXPECT_EQ(shape.bin_data[0], 1024u);
    EXPECT_EQ(work.shape_bins[11], 1024u);
}

// Any bytes at all in the histogram and the sample: the steps stay inside their records.
TEST(CalibrationSteps, ArbitraryHistogramsAreAbsorbed)
{
    std::mt19937 rng(11);
    for (int n = 0; n < 3000; ++n) {
        TARNEK_histogram_bin_data h;
        TARNEK_xtalk_rate_sample sample;
        tarnek::testing::fill_random(h, rng);
        tarnek::testing::fill_random(sample, rng);
        TARNEK_xtalk_calibration_work work;
        TARNEK_xtalk_bin_data shape;
        fill_bytes(shape, 0x99);
        // The shape step gets a copy, so the chained call below still starts from the random bytes
        // in h.
        auto copy = h;
        ASSERT_EQ(TARNEK_FCTN_00053(&copy, &sample, &work, &shape), 0);
        ASSERT_EQ(TARNEK_FCTN_00049(&h, &work, &sample, static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                                    &shape),
                  0);
        const auto *bytes = reinterpret_cast<const uint8_t *>(&shape);
        ASSERT_EQ(bytes[11], 0x99);
        ASSERT_EQ(bytes[70], 0x99);
    }
}

}  // namespace
