// Peak bin and phase: difference filter with zero crossing, interpolation, and the three-window search.
#include <gtest/gtest.h>

#include <climits>

#include "ranging/pulse/pulse_records.h"
#include "support/phase_rounding.h"

using namespace tarnek::testing;

namespace {

// A histogram of `bins` bins at ambient 100 with one bin at `peak`.
TARNEK_histogram_bin_data single_bin_histogram(uint8_t bins, int peak_bin, int32_t peak)
{
    TARNEK_histogram_bin_data hist;
    fill_bytes(hist, 0);
    TARNEK_init_histogram_bin_data_struct(100, bins, &hist);
    hist.ambient_per_bin = 100;
    hist.bin_data[peak_bin] = peak;
    return hist;
}

TARNEK_pulse_work_data work_for(uint8_t period, uint8_t bins, TARNEK_pulse_data pulse)
{
    TARNEK_pulse_work_data work = make_work();
    work.period_bins = period;
    work.bin_count = bins;
    work.ambient_per_bin = 100;
    work.pulses[0] = pulse;
    return work;
}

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

// Window data with one peak candidate at bin 5 (the worked example), period 12, ambient 500.
struct WindowPeakSetup {
    TARNEK_pulse_work_data work = work_for(12, 12, make_pulse(5, 6, 3));
    TARNEK_bin_window_data data;

    WindowPeakSetup()
    {
        fill_bytes(data, 0);
        work.ambient_per_bin = 500;
        set(5, 3000, 2000, 4000);
    }
    void set(int b, int32_t lower, int32_t centre, int32_t upper)
    {
        data.lower_sum[b] = lower;
        data.centre[b] = centre;
        data.upper_sum[b] = upper;
        data.lower_excess[b] = centre + lower - upper - work.ambient_per_bin;
        data.upper_excess[b] = centre + upper - lower - work.ambient_per_bin;
    }
};

TEST(PulseWindowPeak, WorkedExample)
{
    WindowPeakSetup s;
    EXPECT_EQ(TARNEK_FCTN_00035(0, nullptr, &s.data, &s.work), 0);
    EXPECT_EQ(s.work.pulses[0].peak_bin, 5);
    EXPECT_EQ(s.work.pulses[0].peak_phase, 11947u);
    EXPECT_EQ(s.data.peak_flags[5], 1);
}

// Each peak rule at its zero edges: bin 5 is judged, bin 6 is its next bin.
TEST(PulseWindowPeak, EveryRuleAtItsZeroEdge)
{
    struct {
        int32_t f, g, next_f, next_g;
        bool peak;
    } const cases[] = {
        {0, 1, -1, -1, true},   // f = 0 with g above 0
        {0, 0, -1, -1, false},  // both 0: no rule holds
        {1, 0, -1, -1, true},   // f above 0 with g = 0
        {-1, 0, 0, -1, true},   // excesses change sides; the next lower excess may be 0
        {-1, 0, 1, 0, false},   // the next upper excess must be below 0
        {-1, 0, -1, -1, false}, // the next lower excess must not be below 0
        {-1, -1, 0, -1, false}, // the bin's own upper excess must not be below 0
    };
    for (const auto &c : cases) {
        WindowPeakSetup s;
        s.data.lower_excess[5] = c.f;
        s.data.upper_excess[5] = c.g;
        s.data.lower_excess[6] = c.next_f;
        s.data.upper_excess[6] = c.next_g;
        TARNEK_FCTN_00035(0, nullptr, &s.data, &s.work);
        EXPECT_EQ(s.work.pulses[0].peak_bin, c.peak ? 5 : 255) << c.f << " " << c.g << " " << c.next_f << " " << c.next_g;
        EXPECT_EQ(s.data.peak_flags[5], c.peak ? 1 : 0);
    }
}

// The phase moves by half the side balance over the signal, rounded half up, as in generation 2.
TEST(PulseWindowPeak, HalfAUnitOfBalanceRoundsUp)
{
    for (const HalfUnitCase &c : kHalfUnitCases) {
        WindowPeakSetup s;
        s.set(5, c.lower, 500 + kHalfUnitSignal, c.upper);
        TARNEK_FCTN_00035(0, nullptr, &s.data, &s.work);
        EXPECT_EQ(s.work.pulses[0].peak_bin, 5);
        EXPECT_EQ(s.work.pulses[0].peak_phase, c.phase) << c.lower << " " << c.upper;
    }
}

TEST(PulseWindowPeak, PeakAtTheAmbientLevelHasNoPhaseButKeepsItsBin)
{
    // Excesses that change sides between bins 5 and 6 make bin 5 a peak whose value is the ambient level.
    WindowPeakSetup s;
    s.set(5, 3000, 500, 4000);
    s.set(6, 2000, 600, 1000);
    TARNEK_FCTN_00035(0, nullptr, &s.data, &s.work);
    EXPECT_EQ(s.work.pulses[0].peak_bin, 5);
    EXPECT_EQ(s.work.pulses[0].peak_phase, 65535u);
    EXPECT_EQ(s.data.peak_flags[5], 0);
}

TEST(PulseWindowPeak, ExcessesChangingSidesMakeAPeakAndOneBinWindowFindsNone)
{
    WindowPeakSetup s;
    s.work.pulses[0] = make_pulse(4, 6, 3);
    s.set(4, 1000, 600, 1200);  // lower excess -100, upper excess 300
    s.set(5, 1000, 600, 400);   // lower excess 700, upper excess -500: bin 4 is a peak, bin 5 is not
    TARNEK_FCTN_00035(0, nullptr, &s.data, &s.work);
    EXPECT_EQ(s.work.pulses[0].peak_bin, 4);
    EXPECT_EQ(s.data.peak_flags[4], 1);
    EXPECT_EQ(s.data.peak_flags[5], 0);

    WindowPeakSetup one;
    one.work.pulses[0] = make_pulse(5, 5, 3);
    const TARNEK_pulse_work_data before = one.work;
    TARNEK_FCTN_00035(0, nullptr, &one.data, &one.work);
    EXPECT_TRUE(same_bytes(before, one.work));
}

TEST(PulseWindowPeak, SingleBinPulseGivesTheSamePhaseAsTheDifferenceFilter)
{
    const TARNEK_histogram_bin_data hist = single_bin_histogram(12, 5, 600);
    TARNEK_pulse_work_data work = work_for(12, 12, make_pulse(4, 6, 3));
    TARNEK_bin_window_data data;
    fill_bytes(data, 0x77);
    TARNEK_FCTN_00032(&data);
    EXPECT_EQ(TARNEK_FCTN_00034(0, &hist, &work, &data), 0);
    EXPECT_EQ(data.bin_count, 12);
    EXPECT_EQ(data.lower_sum[5], 300);
    EXPECT_EQ(data.centre[5], 600);
    EXPECT_EQ(data.upper_excess[4], 500);
    EXPECT_EQ(data.lower_excess[4], -500);
    TARNEK_FCTN_00035(0, nullptr, &data, &work);
    EXPECT_EQ(work.pulses[0].peak_bin, 5);
    EXPECT_EQ(work.pulses[0].peak_phase, 5u * 2048 + 1024);
}

TEST(PulseWindowPeak, InitialiserZeroesEveryFieldButTheReservedByte)
{
    TARNEK_bin_window_data data;
    fill_bytes(data, 0x77);
    TARNEK_FCTN_00032(&data);
    TARNEK_bin_window_data expect;
    fill_bytes(expect, 0);
    expect.bin_capacity = 24;
    expect.reserved_3 = 0x77;
    EXPECT_TRUE(same_bytes(data, expect));
}

}  // namespace
