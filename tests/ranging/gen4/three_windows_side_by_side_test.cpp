// The three windows of every bin of a pulse from prefix sums and the peak found from them, side by side
// with the windows summed bin by bin over every unwrapped bin: whole records compared byte for byte.
#include <gtest/gtest.h>

#include "ranging/random_records.h"
#include "ranging/term_by_term.h"
#include "support/records.h"

namespace {

using tarnek::testing::RandomRecords;
using tarnek::testing::same_bytes;
namespace oracle = tarnek::testing::term_by_term;

TEST(ThreeWindowsSideBySide, WindowsOfRandomRecords)
{
    RandomRecords random(31);
    for (int round = 0; round < 4000; ++round) {
        const TARNEK_pulse_work_data work = random.work();
        const TARNEK_histogram_bin_data hist = random.histogram();
        const uint8_t i = static_cast<uint8_t>(random.below(TARNEK_MAX_PULSES + 1));
        TARNEK_bin_window_data got;
        random.fill(got);
        TARNEK_bin_window_data want = got;
        TARNEK_pulse_work_data work_got = work;
        TARNEK_FCTN_00034(i, &hist, &work_got, &got);
        oracle::fill_bin_windows(i, &hist, work, want);
        ASSERT_TRUE(same_bytes(got, want)) << "round " << round;
        ASSERT_TRUE(same_bytes(work_got, work));
    }
}

// Every period with the widest windows and half widths, bins coming back in windows longer than the period.
TEST(ThreeWindowsSideBySide, WindowsOverEveryPeriod)
{
    RandomRecords random(32);
    const uint8_t half_widths[] = {0, 1, 11, 24, 25, 126, 127, 255};
    for (uint32_t period = 0; period <= 255; ++period) {
        TARNEK_pulse_work_data work = random.work();
        work.period_bins = static_cast<uint8_t>(period);
        const TARNEK_histogram_bin_data hist = random.histogram();
        for (const uint8_t w : half_widths) {
            work.pulses[2].start_bin = static_cast<uint8_t>(period % 5);
            work.pulses[2].end_bin = 255;
            work.pulses[2].filter_half_width = w;
            TARNEK_bin_window_data got;
            random.fill(got);
            TARNEK_bin_window_data want = got;
            TARNEK_FCTN_00034(2, &hist, &work, &got);
            oracle::fill_bin_windows(2, &hist, work, want);
            ASSERT_TRUE(same_bytes(got, want)) << "period " << period << " half width " << int(w);
        }
    }
}

TEST(ThreeWindowsSideBySide, PeakOfRandomRecords)
{
    RandomRecords random(33);
    for (int round = 0; round < 4000; ++round) {
        TARNEK_pulse_work_data work = random.work();
        TARNEK_bin_window_data windows;
        random.fill(windows);
        // Excesses of every sign and centres at the ambient level, so that every branch is taken.
        for (uint32_t b = 0; b < TARNEK_HIST_BINS; ++b) {
            windows.lower_excess[b] = static_cast<int32_t>(random.below(5)) - 2;
            windows.upper_excess[b] = static_cast<int32_t>(random.below(5)) - 2;
            if (random.one_in(4)) {
                windows.centre[b] = work.ambient_per_bin;
            }
        }
        const uint8_t i = static_cast<uint8_t>(random.below(TARNEK_MAX_PULSES));
        TARNEK_pulse_work_data work_got = work;
        TARNEK_bin_window_data got = windows;
        TARNEK_FCTN_00035(i, nullptr, &got, &work_got);
        oracle::find_window_peak(work.pulses[i], windows, work);
        ASSERT_TRUE(same_bytes(work_got, work)) << "round " << round;
        ASSERT_TRUE(same_bytes(got, windows)) << "round " << round;
    }
}

}  // namespace
