// Peak bin and phase of generation 3: the difference filter, its zero crossing and the interpolation.
#include <gtest/gtest.h>

#include <climits>

#include "ranging/pulse/pulse_records.h"

using namespace tarnek::testing;

namespace {

TEST(PulseInterpolation, WorkedExampleFlatStepAndWrappedBins)
{
    struct {
        uint8_t bin;
        int32_t current, following;
        uint8_t period;
        uint32_t phase;
    } cases[] = {
        {5, -100, 300, 12, 10752},
        {7, 50, 50, 12, 15360},           // equal outputs: the bin centre
        {13, 50, 50, 12, 3072},           // reduced into the period
        {35, -100, 300, 12, 23040},       // unwrapped bin 35 is bin 11: reduced before the limit
        {40, 0, 0, 0, 65535},             // no period: limited only
        {0, 100, 50, 12, 0},              // a negative position becomes 0
        {255, INT_MIN, INT_MAX, 254, 2049},  // the step wraps in 32 bits
    };
    for (const auto &c : cases) {
        uint32_t out = 0xDEADBEEF;
        EXPECT_EQ(TARNEK_FCTN_00031(c.bin, c.current, c.following, c.period, &out), 0);
        EXPECT_EQ(out, c.phase) << int(c.bin) << " " << c.current << " " << c.following;
    }
}

TEST(PulseDifferenceFilter, SingleBinPulsePeaksAtItsCentreWhenTheStepExceedsTheMinimum)
{
    const TARNEK_histogram_bin_data hist = single_bin_histogram(12, 5, 600);
    for (uint16_t min_step : {0, 999, 1000}) {
        TARNEK_pulse_work_data work = work_for(12, 12, make_pulse(4, 6, 3));
        EXPECT_EQ(TARNEK_FCTN_00024(0, &hist, &work), 0);
        EXPECT_EQ(work.filter_output[4], -500);
        EXPECT_EQ(work.filter_output[5], -500);
        EXPECT_EQ(work.filter_output[6], 500);
        EXPECT_EQ(work.filter_reserved[5], 0);
        EXPECT_EQ(work.filter_output[7], static_cast<int32_t>(0));  // initialised, outside the window
        EXPECT_EQ(TARNEK_FCTN_00025(0, min_step, &work), 0);
        if (min_step < 1000) {
            EXPECT_EQ(work.pulses[0].peak_bin, 5);
            EXPECT_EQ(work.pulses[0].peak_phase, 5u * 2048 + 1024);
        } else {
            // A step equal to the minimum is no crossing: no peak, and the phase keeps its bytes.
            EXPECT_EQ(work.pulses[0].peak_bin, 255);
            EXPECT_EQ(work.pulses[0].peak_phase, 0x5A5A5A5Au);
        }
    }
}

// A crossing needs an output of 0 or below followed by one of 1 or more, with a step above the minimum.
TEST(PulseDifferenceFilter, CrossingRulesAtTheirEdges)
{
    struct {
        int32_t current, following;
        uint16_t min_step;
        bool crossing;
    } const cases[] = {
        {0, 5, 0, true},  {-1, 1, 0, true},  {1, 5, 0, false}, {-3, 0, 0, false},
        {-2, 3, 5, false}, {-2, 3, 4, true},
    };
    for (const auto &c : cases) {
        TARNEK_pulse_work_data work = work_for(12, 12, make_pulse(3, 4, 3));
        work.filter_output[3] = c.current;
        work.filter_output[4] = c.following;
        TARNEK_FCTN_00025(0, c.min_step, &work);
        EXPECT_EQ(work.pulses[0].peak_bin, c.crossing ? 3 : 255) << c.current << " " << c.following;
    }
}

TEST(PulseDifferenceFilter, LastOfTwoCrossingsWins)
{
    TARNEK_pulse_work_data work = work_for(12, 12, make_pulse(0, 6, 3));
    const int32_t outputs[] = {-5, 10, -3, -1, 7, 0, 0};
    for (int b = 0; b < 7; ++b) {
        work.filter_output[b] = outputs[b];
    }
    TARNEK_FCTN_00025(0, 0, &work);
    EXPECT_EQ(work.pulses[0].peak_bin, 3);
    EXPECT_EQ(work.pulses[0].peak_phase, 3u * 2048 + 256);
}

TEST(PulseDifferenceFilter, CrossingLateInTheScanIsReducedIntoThePeriod)
{
    // Period 24 with the scan from bin 20: the pulse at bins 8 to 10 has unwrapped bins 32 to 34.
    const TARNEK_histogram_bin_data hist = single_bin_histogram(24, 9, 600);
    TARNEK_pulse_work_data work = work_for(24, 24, make_pulse(32, 34, 3));
    work.start_bin = 20;
    TARNEK_FCTN_00024(0, &hist, &work);
    TARNEK_FCTN_00025(0, 0, &work);
    EXPECT_EQ(work.pulses[0].peak_bin, 33);
    EXPECT_EQ(work.pulses[0].peak_phase, 9u * 2048 + 1024);
}

TEST(PulseDifferenceFilter, BinsBeyondTheArraysAreNotWritten)
{
    // Period 28 over 24 bins, and period 0 (bins numbered as they come): only bins 0 .. 23 change.
    const TARNEK_histogram_bin_data hist = single_bin_histogram(24, 1, 600);
    for (uint8_t period : {28, 0}) {
        TARNEK_pulse_work_data work = work_for(period, 24, make_pulse(20, 30, 5));
        const TARNEK_pulse_work_data before = work;
        TARNEK_FCTN_00024(0, &hist, &work);
        TARNEK_FCTN_00025(0, 0, &work);
        for (size_t off : differing_bytes(before, work)) {
            const bool filter = off >= offsetof(TARNEK_pulse_work_data, filter_output) &&
                                off < offsetof(TARNEK_pulse_work_data, start_bin);
            const bool pulse = off >= offsetof(TARNEK_pulse_work_data, pulses) &&
                               off < offsetof(TARNEK_pulse_work_data, pulses) + sizeof(TARNEK_pulse_data);
            EXPECT_TRUE(filter || pulse) << "period " << int(period) << " offset " << off;
        }
    }
}

}  // namespace
