// Event sums over a pulse window and the pulse-only copies of a histogram.
#include <gtest/gtest.h>

#include "ranging/pulse/pulse_records.h"

using namespace tarnek::testing;

namespace {

// A working record of period 12 over 12 bins of ambient 100, with one pulse record at index 0.
struct WindowSetup {
    // The working record comes from make_work; the constructor then overrides just the period, the
    // bin count and the ambient, so other fields keep that helper's values.
    TARNEK_pulse_work_data work = make_work();
    TARNEK_histogram_bin_data hist;

    explicit WindowSetup(uint8_t period = 12, uint8_t bins = 12)
    {
        // The initialiser writes 100 into the first `bins` bins and 0 into the others, so a window
        // over plain bins holds ambient events and nothing else.
        TARNEK_init_histogram_bin_data_struct(100, bins, &hist);
        hist.ambient_per_bin = 100;
        work.period_bins = period;
        work.bin_count = bins;
        work.ambient_per_bin = 100;
    }
};

TEST(PulseSums, FiveBinWindowCountsFiveBinsOfAmbient)
{
    WindowSetup s;
    s.hist.bin_data[3] = 300;
    s.hist.bin_data[4] = 500;
    s.hist.bin_data[5] = 200;
    // Both window ends count: bins 2 to 6 hold 100 + 300 + 500 + 200 + 100 = 1200 events. Five
    // bins of ambient 100 make 500, which leaves 700 as signal.
    s.work.pulses[0] = make_pulse(2, 6, 3);
    EXPECT_EQ(TARNEK_FCTN_00022(0, &s.hist, &s.work), 0);
    EXPECT_EQ(s.work.pulses[0].ambient_events, 500);
    EXPECT_EQ(s.work.pulses[0].total_events, 1200);
    EXPECT_EQ(s.work.pulses[0].signal_events, 700);
}

TEST(PulseSums, WindowAcrossThePeriodEndSumsTheWrappedBinsOnce)
{
    WindowSetup s;
    s.hist.bin_data[11] = 400;
    s.hist.bin_data[0] = 600;
    s.work.pulses[0] = make_pulse(10, 13, 3);  // bins 10, 11, 0, 1
    TARNEK_FCTN_00022(0, &s.hist, &s.work);
    // The four bins hold 100 + 400 + 600 + 100 = 1200. Taking off four bins of ambient leaves 800;
    // a bin counted twice would change both sums.
    EXPECT_EQ(s.work.pulses[0].total_events, 1200);
    EXPECT_EQ(s.work.pulses[0].signal_events, 800);
}

TEST(PulseSums, PulseWithoutFallingEdgeHasNoSumsAndNoWindow)
{
    WindowSetup s;
    // A falling edge of 0 marks the pulse as having none, so it must not be read as a window from
    // 4 to 0.
    s.work.pulses[0] = make_pulse(4, 0, 3);
    TARNEK_FCTN_00022(0, &s.hist, &s.work);
    EXPECT_EQ(s.work.pulses[0].ambient_events, 0);
    EXPECT_EQ(s.work.pulses[0].total_events, 0);
    EXPECT_EQ(s.work.pulses[0].signal_events, 0);

    TARNEK_histogram_bin_data dst;
    // The pattern differs from both the fill value -7 and the source bins, so a bin left unwritten
    // would show.
    fill_bytes(dst, 0x33);
    TARNEK_FCTN_00023(0, &s.hist, &s.work, -7, &dst);
    for (int b = 0; b < 12; ++b) {
        EXPECT_EQ(dst.bin_data[b], -7) << b;
    }
    EXPECT_EQ(dst.bin_data[12], 0);  // beyond the period: the copied value
}

TEST(PulseSums, WindowOverBinsTheHistogramDoesNotHoldSkipsThem)
{
    // Period 28 over 24 bins: the window 5 .. 30 runs over the bins 24 to 27, which do not exist.
    WindowSetup s(28, 24);
    // The window has 26 positions. Four of them fall on bins 24 to 27, and the ambient leaves
    // these out as well as the total, so the two stay equal at 22 x 100.
    s.work.pulses[0] = make_pulse(5, 30, 13);
    TARNEK_FCTN_00022(0, &s.hist, &s.work);
    EXPECT_EQ(s.work.pulses[0].ambient_events, 22 * 100);
    EXPECT_EQ(s.work.pulses[0].total_events, 22 * 100);
}

TEST(PulseOnlyCopy, BinsOutsideTheWindowTakeTheValueAndTheRestIsACopy)
{
    WindowSetup s(8, 12);
    for (int b = 0; b < 12; ++b) {
        // Each bin gets its own nonzero value, so a copied bin can be told from a filled one and
        // from a neighbour's value.
        s.hist.bin_data[b] = 10 + b;
    }
    s.hist.measurement_duration = 1234;
    s.work.start_bin = 5;
    s.work.pulses[1] = make_pulse(5, 9, 3);  // bins 5, 6, 7, 0, 1
    TARNEK_histogram_bin_data dst;
    fill_bytes(dst, 0x44);
    EXPECT_EQ(TARNEK_FCTN_00023(1, &s.hist, &s.work, 0, &dst), 0);
    // Bins 2 to 4 lie inside the period of 8 but outside the window and take the value 0. Bins 8
    // to 11 lie beyond the period and stay copies, as do the window's own bins.
    const int32_t expect[12] = {10, 11, 0, 0, 0, 15, 16, 17, 18, 19, 20, 21};
    for (int b = 0; b < 12; ++b) {
        EXPECT_EQ(dst.bin_data[b], expect[b]) << b;
    }
    // The fields besides the bins are copied too.
    EXPECT_EQ(dst.measurement_duration, 1234u);
}

TEST(PulseOnlyCopy, PeriodZeroOrMissingPulseOnlyCopies)
{
    WindowSetup s(0, 12);
    s.work.pulses[0] = make_pulse(2, 4, 3);
    TARNEK_histogram_bin_data dst;
    fill_bytes(dst, 0x44);
    TARNEK_FCTN_00023(0, &s.hist, &s.work, 9, &dst);
    EXPECT_TRUE(same_bytes(dst, s.hist));

    // With a usable period again, index 8 is the one remaining reason to leave the bins as copied.
    s.work.period_bins = 12;
    fill_bytes(dst, 0x44);
    TARNEK_FCTN_00023(8, &s.hist, &s.work, 9, &dst);
    EXPECT_TRUE(same_bytes(dst, s.hist));
}

TEST(PulseSums, IndexBeyondThePulseRecordsChangesNothing)
{
    WindowSetup s;
    const TARNEK_pulse_work_data before = s.work;
    // 8 is the first index past the records and 255 the largest an 8-bit index can hold. Both
    // return 0, so the status does not tell the caller that nothing was summed.
    EXPECT_EQ(TARNEK_FCTN_00022(8, &s.hist, &s.work), 0);
    EXPECT_EQ(TARNEK_FCTN_00022(255, &s.hist, &s.work), 0);
    EXPECT_TRUE(same_bytes(before, s.work));
}

}  // namespace
