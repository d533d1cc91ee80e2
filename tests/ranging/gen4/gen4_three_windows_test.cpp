// Peak bin and phase of generation 4: the three windows per bin and the peak found from them.
#include <gtest/gtest.h>

#include "ranging/pulse/pulse_records.h"
#include "support/phase_rounding.h"

using namespace tarnek::testing;

namespace {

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
        EXPECT_EQ(s.work.pulses[0].peak_bin, c.peak ? 5 : 255)
            << c.f << " " << c.g << " " << c.next_f << " " << c.next_g;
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
