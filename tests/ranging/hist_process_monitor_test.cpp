// Crosstalk monitor: preset, the five limits with exclusive bounds, and the last qualifying entry.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>

#include "ranging/hist_process.h"
#include "support/records.h"

using tarnek::ranging::preset_xtalk_monitor;
using tarnek::ranging::qualifies_as_xtalk_monitor;
using tarnek::ranging::select_xtalk_monitor;
using tarnek::testing::differing_bytes;
using tarnek::testing::fill_bytes;
using tarnek::testing::same_bytes;

namespace {

// Every byte outside the five limits is 0xAB, so the checks run with arbitrary values in the rest
// of the configuration.
TARNEK_post_process_config monitor_limits()
{
    TARNEK_post_process_config c;
    fill_bytes(c, 0xAB);
    c.xtalk_monitor_min_range_mm = -20;
    c.xtalk_monitor_max_range_mm = 300;
    // The two scaled limits: an entry's signal is compared with 16 times this value and its sigma
    // with 32 times the next one, so 1599 and 319 still qualify while 1600 and 320 do not.
    c.xtalk_monitor_max_signal_per_spad = 100;  // 1600
    c.xtalk_monitor_max_sigma = 10;  // 320
    c.xtalk_monitor_max_range_spread_mm = 50;
    return c;
}

// An entry well inside every limit.
TARNEK_range_data inside_entry(uint8_t pattern)
{
    // The fill pattern reaches every byte not set below. Entries with different patterns can thus
    // be told apart byte for byte, which the selection tests use to see which one was copied. The
    // spread here is 110 - 90 = 20, under the limit of 50.
    TARNEK_range_data e;
    fill_bytes(e, pattern);
    e.peak_range_mm = 100;
    e.low_range_mm = 90;
    e.high_range_mm = 110;
    e.signal_events_per_spad = 1000;
    e.sigma = 200;
    return e;
}

// A case changes one entry that starts well inside the limits, so a refusal can be traced to the
// bound it moves.
struct LimitCase {
    const char *what;
    std::function<void(TARNEK_range_data &)> change;
    bool qualifies;
};

TEST(MonitorLimits, EveryBoundIsExclusive)
{
    // The spread is the magnitude of high minus low: a high of 140 gives 140 - 90 = 50 and is
    // refused, and a low of 160 gives 110 - 160 = -50, also 50 and refused. One millimetre less in
    // either gives 49 and qualifies.
    const LimitCase cases[] = {
        {"inside", [](TARNEK_range_data &) {}, true},
        {"peak at the minimum", [](TARNEK_range_data &e) { e.peak_range_mm = -20; }, false},
        {"peak just above the minimum", [](TARNEK_range_data &e) { e.peak_range_mm = -19; }, true},
        {"peak at the maximum", [](TARNEK_range_data &e) { e.peak_range_mm = 300; }, false},
        {"peak just below the maximum", [](TARNEK_range_data &e) { e.peak_range_mm = 299; }, true},
        {"negative peak below the minimum", [](TARNEK_range_data &e) { e.peak_range_mm = -32768; }, false},
        {"signal per SPAD at 16 x limit", [](TARNEK_range_data &e) { e.signal_events_per_spad = 1600; }, false},
        {"signal per SPAD just below", [](TARNEK_range_data &e) { e.signal_events_per_spad = 1599; }, true},
        {"sigma at 32 x limit", [](TARNEK_range_data &e) { e.sigma = 320; }, false},
        {"sigma just below", [](TARNEK_range_data &e) { e.sigma = 319; }, true},
        {"spread at the limit", [](TARNEK_range_data &e) { e.high_range_mm = 140; }, false},
        {"spread just below", [](TARNEK_range_data &e) { e.high_range_mm = 139; }, true},
        {"reversed bounds count by magnitude", [](TARNEK_range_data &e) { e.low_range_mm = 160; }, false},
        {"reversed bounds just below", [](TARNEK_range_data &e) { e.low_range_mm = 159; }, true},
        {"spread of 32767 does not pass",
         [](TARNEK_range_data &e) {
             // 32767 is the largest spread that still fits a signed 16-bit value, so it is
             // compared as it is and exceeds 50.
             e.low_range_mm = 0;
             e.high_range_mm = 32767;
         },
         false},
        {"spread of 32768 wraps negative and passes",
         [](TARNEK_range_data &e) {
             // 32767 - (-1) = 32768 becomes -32768 in 16 signed bits, which is below 50.
             e.low_range_mm = -1;
             e.high_range_mm = 32767;
         },
         true},
        {"spread of 65535 wraps to -1 and passes",
         [](TARNEK_range_data &e) {
             e.low_range_mm = 32767;
             e.high_range_mm = -32768;
         },
         true},
    };
    const TARNEK_post_process_config config = monitor_limits();
    for (const LimitCase &c : cases) {
        // A fresh entry for each case keeps one change from carrying over into the next.
        TARNEK_range_data e = inside_entry(0x42);
        c.change(e);
        EXPECT_EQ(qualifies_as_xtalk_monitor(config, e), c.qualifies) << c.what;
    }
}

TEST(MonitorLimits, ZeroLimitsAdmitNothing)
{
    TARNEK_post_process_config config = monitor_limits();
    config.xtalk_monitor_max_range_spread_mm = 0;
    TARNEK_range_data e = inside_entry(0x42);
    // Equal bounds give a spread of 0, and 0 is not below a limit of 0.
    e.low_range_mm = e.high_range_mm;
    EXPECT_FALSE(qualifies_as_xtalk_monitor(config, e));
    // Restoring the limits makes the spread of 0 acceptable again, so the second refusal comes
    // from the sigma alone: 0 is not below 32 x 0.
    config = monitor_limits();
    config.xtalk_monitor_max_sigma = 0;
    e.sigma = 0;
    EXPECT_FALSE(qualifies_as_xtalk_monitor(config, e));
}

TARNEK_range_results results_with(std::initializer_list<TARNEK_range_data> entries, uint8_t count)
{
    // The count is given apart from the list, so a test can claim fewer or more entries than it
    // supplies. The list must fit the entries array, as the loop does not check.
    TARNEK_range_results r;
    fill_bytes(r, 0x5C);
    size_t i = 0;
    for (const TARNEK_range_data &e : entries) {
        r.entries[i++] = e;
    }
    r.entry_count = count;
    return r;
}

TEST(MonitorSelection, LastQualifyingEntryWins)
{
    TARNEK_range_data outside = inside_entry(0x03);
    // A peak equal to the maximum of 300 is refused. This entry is third and inside the count of
    // 3, so the selection has to fall back to entry 1.
    outside.peak_range_mm = 300;
    TARNEK_range_results r =
        results_with({inside_entry(0x01), inside_entry(0x02), outside, inside_entry(0x04)}, 3);
    const TARNEK_range_results before = r;
    select_xtalk_monitor(monitor_limits(), r);
    // Entry 3 qualifies too, but lies beyond the entry count.
    EXPECT_TRUE(same_bytes(r.xtalk_monitor, r.entries[1]));
    // The monitor is the one region that may differ; a changed entry or count would give an offset
    // outside these two bounds.
    for (size_t offset : differing_bytes(r, before)) {
        EXPECT_GE(offset, offsetof(TARNEK_range_results, xtalk_monitor));
        EXPECT_LT(offset, offsetof(TARNEK_range_results, reserved_400));
    }
}

TEST(MonitorSelection, NoQualifyingEntryLeavesTheMonitor)
{
    TARNEK_range_data outside = inside_entry(0x03);
    outside.sigma = 0xFFFF;
    // With a count of 0 there is no entry to judge; with 1 there is one whose sigma of 65535
    // fails. Both must leave the whole record as it was.
    for (uint8_t count : {uint8_t{0}, uint8_t{1}}) {
        TARNEK_range_results r = results_with({outside}, count);
        const TARNEK_range_results before = r;
        select_xtalk_monitor(monitor_limits(), r);
        EXPECT_TRUE(same_bytes(r, before)) << int{count};
    }
}

TEST(MonitorSelection, CountBeyondTheEntriesReadsFourOnly)
{
    // All four entries qualify and carry different patterns, so the monitor equals the fourth only
    // if the scan reaches the end of the array and takes nothing later.
    TARNEK_range_results r =
        results_with({inside_entry(0x01), inside_entry(0x02), inside_entry(0x03), inside_entry(0x04)}, 255);
    select_xtalk_monitor(monitor_limits(), r);
    EXPECT_TRUE(same_bytes(r.xtalk_monitor, r.entries[3]));
}

TEST(MonitorPreset, WritesSixFieldsOnly)
{
    TARNEK_histogram_bin_data working;
    // The two records get different fills, so a field wrongly copied from the histogram or wrongly
    // cleared shows up in the comparison of all bytes.
    fill_bytes(working, 0x31);
    working.spad_count = 0x1234;
    working.periods_elapsed = 0x89ABCDEF;
    TARNEK_range_data monitor;
    fill_bytes(monitor, 0xA7);
    preset_xtalk_monitor(working, monitor);
    TARNEK_range_data want;
    fill_bytes(want, 0xA7);
    want.target_index = 0;
    want.spad_count = 0x1234;
    want.period_count = 0x89ABCDEF;
    want.peak_signal_rate = 0;
    want.signal_events_per_spad = 0;
    want.range_status = 0;
    EXPECT_TRUE(same_bytes(monitor, want));
}

}  // namespace
