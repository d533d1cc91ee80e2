// The difference filter from runs of prefix sums and its zero crossing, side by side with the filter
// built term by term over every unwrapped bin: whole working records compared byte for byte.
#include <gtest/gtest.h>

#include "ranging/random_records.h"
#include "ranging/term_by_term.h"
#include "support/records.h"

namespace {

using tarnek::testing::RandomRecords;
using tarnek::testing::same_bytes;
namespace oracle = tarnek::testing::term_by_term;

void expect_same_filter(const TARNEK_pulse_work_data &work, uint8_t i, const TARNEK_histogram_bin_data &hist)
{
    TARNEK_pulse_work_data got = work;
    TARNEK_pulse_work_data want = work;
    TARNEK_FCTN_00024(i, &hist, &got);
    oracle::difference_filter(want.pulses[i], hist, want);
    const TARNEK_pulse_data &p = work.pulses[i];
    ASSERT_TRUE(same_bytes(got, want)) << "period " << int(work.period_bins) << " window " << int(p.start_bin)
                                       << " .. " << int(p.end_bin) << " half width " << int(p.filter_half_width)
                                       << " bin count " << int(hist.bin_count);
}

// Random records: periods, windows, half widths and bin counts anywhere in their bytes.
TEST(DifferenceFilterSideBySide, RandomRecords)
{
    RandomRecords random(21);
    for (int round = 0; round < 4000; ++round) {
        const TARNEK_pulse_work_data work = random.work();
        const TARNEK_histogram_bin_data hist = random.histogram();
        expect_same_filter(work, static_cast<uint8_t>(random.below(TARNEK_MAX_PULSES)), hist);
    }
}

// Every period with the widest windows: the whole 8-bit scale, the widest half widths, windows longer
// than the period (where a physical bin comes back) and windows that run over the scale's end.
TEST(DifferenceFilterSideBySide, EveryPeriodWithTheWidestWindows)
{
    RandomRecords random(22);
    const uint8_t half_widths[] = {0, 1, 2, 12, 23, 24, 25, 126, 127, 128, 254, 255};
    const uint8_t starts[][2] = {{0, 255}, {1, 255}, {200, 255}, {3, 40}, {230, 20}};
    for (uint32_t period = 0; period <= 255; ++period) {
        TARNEK_pulse_work_data work = random.work();
        work.period_bins = static_cast<uint8_t>(period);
        TARNEK_histogram_bin_data hist = random.histogram();
        hist.bin_count = static_cast<uint8_t>(period % 3 == 0 ? 24 : random.bin_count());
        for (const uint8_t w : half_widths) {
            for (const auto &window : starts) {
                work.pulses[0].start_bin = window[0];
                work.pulses[0].end_bin = window[1];
                work.pulses[0].filter_half_width = w;
                expect_same_filter(work, 0, hist);
            }
        }
    }
}

// The zero crossing over filter outputs of random bytes.
TEST(DifferenceFilterSideBySide, ZeroCrossingOfRandomRecords)
{
    RandomRecords random(23);
    for (int round = 0; round < 4000; ++round) {
        TARNEK_pulse_work_data work = random.work();
        for (int32_t &v : work.filter_output) {
            v = random.one_in(2) ? static_cast<int32_t>(random.below(200)) - 100 : random.bin_value();
        }
        const uint8_t i = static_cast<uint8_t>(random.below(TARNEK_MAX_PULSES));
        const uint16_t min_step = static_cast<uint16_t>(random.one_in(2) ? random.below(8) : random.below(65536));
        TARNEK_pulse_work_data got = work;
        TARNEK_pulse_work_data want = work;
        TARNEK_FCTN_00025(i, min_step, &got);
        oracle::find_zero_crossing(want.pulses[i], min_step, want);
        ASSERT_TRUE(same_bytes(got, want)) << "round " << round;
    }
}

}  // namespace
