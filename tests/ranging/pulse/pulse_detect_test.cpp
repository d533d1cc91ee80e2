// Thresholds, start bin, numbering and boundaries of the pulse detection.
#include <gtest/gtest.h>

#include "ranging/pulse/pulse_records.h"

using namespace tarnek::testing;

namespace {

struct ThresholdSetup {
    TARNEK_histogram_bin_data hist;
    TARNEK_histogram_bin_data xtalk;
    TARNEK_pulse_work_data work = make_work();

    ThresholdSetup()
    {
        TARNEK_init_histogram_bin_data_struct(0, 24, &hist);
        TARNEK_init_histogram_bin_data_struct(0, 24, &xtalk);
        hist.ambient_per_bin = 1000;
        hist.vcsel_period = period_code(24);
    }
    void run(uint8_t xtalk_on, int32_t min_threshold = 0)
    {
        EXPECT_EQ(TARNEK_FCTN_00018(4096, 80, min_threshold, xtalk_on, &hist, &xtalk, &work), 0);
    }
};

TEST(PulseThresholds, WorkedExampleForOneAndFourRepeatsAndACrosstalkBin)
{
    ThresholdSetup s;
    s.hist.group_repeats[1] = 4;
    s.xtalk.bin_data[8] = 500;
    s.run(1);
    EXPECT_EQ(s.work.bin_thresholds[0], 1155);
    EXPECT_EQ(s.work.bin_thresholds[4], 1080);
    EXPECT_EQ(s.work.bin_thresholds[8], 1190);
    EXPECT_EQ(s.work.bin_thresholds[9], 1155);
    EXPECT_EQ(s.work.last_threshold, 1155);
    EXPECT_EQ(s.work.period_bins, 24);
    EXPECT_EQ(s.work.ambient_per_bin, 1000);

    // Crosstalk off: the crosstalk bin is not read.
    ThresholdSetup off;
    off.xtalk.bin_data[8] = 500;
    off.run(0);
    EXPECT_EQ(off.work.bin_thresholds[8], 1155);
}

// The rounding points of a threshold at their halves, and the comparisons at equality: base =
// (ambient x gain + 2048) / 4096 truncated toward zero, threshold = base + (root x sigma + 8) / 16 with
// root 1 for a base of 1, at least the minimum; a bin equal to its threshold is not above it.
TEST(PulseThresholds, RoundingPointsAndEqualityWithTheThreshold)
{
    struct {
        int32_t ambient;
        uint16_t gain;
        uint8_t sigma;
        int32_t min_threshold;
        int32_t threshold;
    } const cases[] = {
        {4095, 4096, 0, 0, 4095},  // a gain of 1.0 (12 fractional bits) keeps the ambient
        {1, 2048, 0, 0, 1},        // base 0.5 rounds up
        {1, 2047, 0, 0, 0},        // base just below 0.5
        {-1, 2049, 0, -5, 0},      // base -0.50024 + 0.5 truncates toward zero
        {-1, 6144, 0, -5, -1},     // base -1.5 rounds up to -1
        {1, 4096, 8, 0, 2},        // term 8 / 16 rounds up
        {1, 4096, 7, 0, 1},        // term 7 / 16 rounds down
        {1, 4096, 0, 2, 2},        // below the minimum
        {1, 4096, 0, 1, 1},        // at the minimum
    };
    for (const auto &c : cases) {
        ThresholdSetup s;
        s.hist.ambient_per_bin = c.ambient;
        s.hist.bin_count = 3;
        s.hist.bin_data[0] = c.threshold;
        s.hist.bin_data[1] = c.threshold + 1;
        s.hist.bin_data[2] = c.threshold - 1;
        EXPECT_EQ(TARNEK_FCTN_00018(c.gain, c.sigma, c.min_threshold, 0, &s.hist, &s.xtalk, &s.work), 0);
        EXPECT_EQ(s.work.bin_thresholds[0], c.threshold) << c.ambient << " " << c.gain << " " << int(c.sigma);
        EXPECT_EQ(s.work.detect_flags[0], 0);
        EXPECT_EQ(s.work.detect_flags[1], 1);
        EXPECT_EQ(s.work.detect_flags[2], 0);
        EXPECT_EQ(s.work.above_threshold_count, 1);
    }
}

TEST(PulseThresholds, GroupWithoutRepeatsKeepsItsThresholdsAndIsStillCompared)
{
    ThresholdSetup s;
    s.hist.group_repeats[2] = 0;
    s.work.bin_thresholds[9] = 5000;
    s.hist.bin_data[9] = 4000;
    s.hist.bin_data[3] = 2000;
    s.run(0);
    EXPECT_EQ(s.work.bin_thresholds[8], static_cast<int32_t>(0xA5A5A5A5));
    EXPECT_EQ(s.work.bin_thresholds[9], 5000);
    EXPECT_EQ(s.work.detect_flags[9], 0);
    EXPECT_EQ(s.work.detect_flags[8], 1);  // 0 > 0xA5A5A5A5, a negative threshold
    EXPECT_EQ(s.work.detect_flags[3], 1);
    EXPECT_EQ(s.work.threshold_flags[3], 1);
    EXPECT_EQ(s.work.above_threshold_count, 4);  // bins 3, 8, 10 and 11
}

TEST(PulseThresholds, MinimumAboveEveryValueBecomesEveryThreshold)
{
    ThresholdSetup s;
    s.run(0, 7000);
    for (int b = 0; b < 24; ++b) {
        EXPECT_EQ(s.work.bin_thresholds[b], 7000) << b;
    }
}

TEST(PulseThresholds, BinsBelowTheFirstBinKeepTheirFlags)
{
    ThresholdSetup s;
    s.hist.first_bin = 4;
    for (int b = 0; b < 24; ++b) {
        s.hist.bin_data[b] = 9999;
    }
    s.work.detect_flags[2] = 7;
    s.run(0);
    EXPECT_EQ(s.work.detect_flags[2], 7);
    EXPECT_EQ(s.work.threshold_flags[2], 0);
    EXPECT_EQ(s.work.detect_flags[4], 1);
    EXPECT_EQ(s.work.above_threshold_count, 20);
}

TEST(PulseThresholds, BinCountBeyondTheArraysStopsAtTheirEnd)
{
    ThresholdSetup s;
    s.hist.bin_count = 200;
    for (int b = 0; b < 24; ++b) {
        s.hist.bin_data[b] = 9999;
    }
    const TARNEK_pulse_work_data before = s.work;
    s.run(0);
    EXPECT_EQ(s.work.bin_count, 200);
    EXPECT_EQ(s.work.above_threshold_count, 24);
    // The arrays that follow the flags and thresholds are untouched.
    for (int b = 0; b < 24; ++b) {
        EXPECT_EQ(s.work.pulse_of_bin[b], before.pulse_of_bin[b]);
        EXPECT_EQ(s.work.filter_output[b], before.filter_output[b]);
    }
}

struct DetectCase {
    uint8_t period;
    std::vector<uint8_t> flags;
    int start;
    int count;
    std::vector<Bounds> pulses;
};

TEST(PulseDetection, WorkedExamplesAndEdges)
{
    const DetectCase cases[] = {
        {12, {0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0}, 1, 2, {{1, 2, 3, 4, 2, 4}, {6, 7, 7, 8, 1, 3}}},
        {8, {1, 0, 0, 0, 0, 0, 1, 1}, 5, 1, {{5, 6, 8, 9, 3, 3}}},
        {6, {1, 1, 1, 1, 1, 1}, 0, 0, {}},
        {6, {0, 0, 0, 0, 0, 0}, 0, 0, {}},
        {0, {0, 1, 0, 1, 0, 1}, 0, 0, {}},
    };
    for (const DetectCase &c : cases) {
        TARNEK_pulse_work_data work = make_work();
        set_flags(work, c.period, c.flags);
        detect(work);
        EXPECT_EQ(work.start_bin, c.start) << int(c.period);
        EXPECT_EQ(work.pulse_count, c.count) << int(c.period);
        for (size_t p = 0; p < c.pulses.size(); ++p) {
            EXPECT_TRUE(bounds_of(work.pulses[p]) == c.pulses[p]) << int(c.period) << " pulse " << p;
            EXPECT_EQ(work.pulses[p].peak_bin, 255);
        }
        if (c.count == 0) {
            for (int b = 0; b < 24; ++b) {
                EXPECT_EQ(work.pulse_of_bin[b], 0);
            }
        }
    }
}

TEST(PulseDetection, NineRunsKeepTheFirstEightInScanOrder)
{
    TARNEK_pulse_work_data work = make_work();
    std::vector<uint8_t> flags(24, 0);
    for (int r = 0; r < 9; ++r) {
        flags[1 + 2 * r] = 1;  // runs at bins 1, 3, ..., 17
    }
    set_flags(work, 24, flags);
    detect(work);
    EXPECT_EQ(work.start_bin, 0);
    EXPECT_EQ(work.pulse_count, 8);
    EXPECT_EQ(work.pulse_of_bin[17], 9);
    for (int p = 0; p < 8; ++p) {
        EXPECT_EQ(work.pulses[p].start_bin, 2 * p);
        EXPECT_EQ(work.pulses[p].end_bin, 2 * p + 2);
    }
    // The ninth run has no record; the bytes after the pulse array are the working histogram.
    EXPECT_EQ(work.hist.header_0, 3);
}

TEST(PulseDetection, PeriodLongerThanTheBinsNumbersOnlyPairsThatExist)
{
    // Period 28 over 24 bins: the pair 23-24 and the bins 24 to 27 are skipped, so the run at
    // bins 0 and 1 (reached again after the gap) continues the pulse of bin 6.
    TARNEK_pulse_work_data work = make_work();
    std::vector<uint8_t> flags(24, 0);
    flags[0] = flags[1] = flags[6] = 1;
    set_flags(work, 28, flags);
    detect(work);
    EXPECT_EQ(work.start_bin, 5);
    EXPECT_EQ(work.pulse_count, 1);
    EXPECT_TRUE((bounds_of(work.pulses[0]) == Bounds{5, 6, 29, 30, 24, 13}));
}

TEST(PulseDetection, ScanWhoseBoundPassesTheByteStopsAtBin255)
{
    TARNEK_pulse_work_data work = make_work();
    std::vector<uint8_t> flags(24, 0);
    flags[3] = 1;
    set_flags(work, 100, flags);
    work.start_bin = 200;  // 200 + 100 passes 255
    TARNEK_FCTN_00020(&work);
    TARNEK_FCTN_00021(&work);
    EXPECT_EQ(work.pulse_count, 1);
    EXPECT_TRUE((bounds_of(work.pulses[0]) == Bounds{202, 203, 203, 204, 1, 3}));
}

TEST(PulseDetection, PulseCountIsNotResetAndLimitedToTheMaximum)
{
    TARNEK_pulse_work_data work = make_work();
    set_flags(work, 6, {0, 1, 0, 0, 0, 0});
    work.pulse_count = 7;
    TARNEK_FCTN_00020(&work);
    EXPECT_EQ(work.pulse_count, 8);
    EXPECT_EQ(work.pulse_of_bin[1], 8);
    work.pulse_count = 8;
    TARNEK_FCTN_00020(&work);
    EXPECT_EQ(work.pulse_count, 8);
    EXPECT_EQ(work.pulse_of_bin[1], 9);
}

TEST(PulseDetection, GarbageRecordsStayInsideTheirArrays)
{
    TARNEK_pulse_work_data work;
    fill_bytes(work, 0xFF);
    work.period_bins = 254;
    detect(work);
    fill_bytes(work, 0x01);
    work.max_pulses = 200;
    work.period_bins = 250;
    detect(work);
    EXPECT_EQ(work.hist.header_0, 1);  // the byte after the pulse array
}

}  // namespace
