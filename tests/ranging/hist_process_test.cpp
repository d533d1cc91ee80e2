// The driver's passes: unknown generations, compensation off, the pass byte, failures, monitor bounds,
// crosstalk shapes outside the model and arbitrary records.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>

#include "scene.h"

using namespace tarnek::testing;

namespace {

// The results record as it was, with the monitor preset from the measured histogram.
TARNEK_range_results with_monitor_preset(const TARNEK_range_results &before, const TARNEK_histogram_bin_data &hist)
{
    // Range, sigma and the other monitor fields keep their earlier bytes, since the preset writes
    // six fields only. The tests expect this record whenever no entry was copied into the monitor.
    TARNEK_range_results r = before;
    r.xtalk_monitor.target_index = 0;
    r.xtalk_monitor.spad_count = hist.spad_count;
    r.xtalk_monitor.period_count = hist.periods_elapsed;
    r.xtalk_monitor.peak_signal_rate = 0;
    r.xtalk_monitor.signal_events_per_spad = 0;
    r.xtalk_monitor.range_status = 0;
    return r;
}

TEST(Driver, UnknownGenerationRunsNoPass)
{
    // These values lie on both sides of the generations 2 to 4 that the other tests run.
    for (uint8_t generation : {0, 1, 5, 255}) {
        for (uint8_t compensation : {0, 1, 7}) {
            Request r = request_for_generation(generation, compensation);
            const Request before = r;
            EXPECT_EQ(process(r), TARNEK_STATUS_UNKNOWN_GENERATION);
            // The preset is already in place when the generation is refused, so the monitor
            // differs from the input even though no pass ran.
            EXPECT_TRUE(same_bytes(r.results, with_monitor_preset(before.results, before.hist)));
            EXPECT_TRUE(same_bytes(r.dmax_cfg, before.dmax_cfg));
            // The byte is normalised on this path too: 7 reads back as 1.
            EXPECT_EQ(r.config.xtalk_compensation_enable, compensation != 0 ? 1 : 0);
            // The expected crosstalk is built all the same.
            EXPECT_EQ(r.xtalk.histogram.bin_data[0], compensation != 0 ? 600 : 0);
        }
    }
}

TEST(Driver, CompensationOffLeavesTheCrosstalkHistogramWithoutBins)
{
    Request r = request_for_generation(3, 0);
    // The copy is taken before the run, so any field that neither call below writes holds the same
    // value on both sides of the comparison.
    TARNEK_histogram_bin_data want = r.xtalk.histogram;
    TARNEK_init_histogram_bin_data_struct(0, r.xtalk.shape.bin_count, &want);
    TARNEK_copy_xtalk_bin_data_to_histogram_data_struct(&r.xtalk.shape, &want);
    ASSERT_EQ(process(r), 0);
    EXPECT_TRUE(same_bytes(r.xtalk.histogram, want));
    EXPECT_EQ(r.xtalk.histogram.bin_count, 12);
    EXPECT_EQ(r.config.xtalk_compensation_enable, 0);
}

TEST(Driver, AnyNonZeroCompensationRunsBothPassesAndReadsBackAsOne)
{
    // The requests differ in the compensation byte alone, so equal results show that its size has
    // no effect beyond being non-zero.
    Request one = request_for_generation(4, 1);
    Request five = request_for_generation(4, 5);
    EXPECT_EQ(process(one), 0);
    EXPECT_EQ(process(five), 0);
    EXPECT_EQ(five.config.xtalk_compensation_enable, 1);
    EXPECT_TRUE(same_bytes(five.results, one.results));
}

TEST(Driver, NoTargetInTheFirstPassKeepsTheMonitorPreset)
{
    Request r = request_for_generation(3, 1);
    // Ambient only: the crosstalk alone does not stand out from an ambient of 100000 per bin.
    for (int32_t &bin : r.hist.bin_data) {
        bin = 100000;
    }
    // Taken after the bins are overwritten but before the run, because process() writes into the
    // request.
    const Request before = r;
    ASSERT_EQ(process(r), 0);
    // With no entries nothing can qualify for the monitor, so the preset stays.
    EXPECT_EQ(r.results.entry_count, 0);
    EXPECT_TRUE(same_bytes(r.results.xtalk_monitor, with_monitor_preset(before.results, before.hist).xtalk_monitor));
}

TEST(Driver, FailedFirstPassSkipsTheSecondAndTheMonitor)
{
    // Without elapsed periods the rate step of every generation fails on the first target.
    for (uint8_t generation : {2, 3, 4}) {
        // The run without compensation serves as the reference: if the other run stops after its
        // first pass, both must end with identical results.
        Request off = request_for_generation(generation, 0);
        off.hist.periods_elapsed = 0;
        Request on = request_for_generation(generation, 1);
        on.hist.periods_elapsed = 0;
        const TARNEK_range_results before = on.results;
        EXPECT_EQ(process(off), TARNEK_STATUS_ZERO_DIVISOR);
        EXPECT_EQ(process(on), TARNEK_STATUS_ZERO_DIVISOR);
        // The byte reads 1 after a failed pass just as after a complete run.
        EXPECT_EQ(on.config.xtalk_compensation_enable, 1);
        // The results are the first pass's: the crosstalk is still among the targets.
        EXPECT_TRUE(same_bytes(on.results, off.results)) << int{generation};
        // The preset is still there although the first pass had found a target, so the selection
        // did not run after the failure.
        EXPECT_TRUE(same_bytes(on.results.xtalk_monitor, with_monitor_preset(before, on.hist).xtalk_monitor));
    }
}

struct MonitorCase {
    const char *what;
    int16_t min_range_mm;
    int16_t max_range_mm;
    int monitor;  // entry of the compensation-off run held by the monitor, -1 for the preset
};

TEST(Driver, MonitorBoundsAreExclusiveAndTheLastQualifyingEntryWins)
{
    // The ranges are measured by a run without compensation, whose entry 0 is the crosstalk and
    // entry 1 the target. The bounds below are then placed exactly on or one millimetre beside
    // them.
    Request probe = request_for_generation(3, 0);
    ASSERT_EQ(process(probe), 0);
    const int16_t near = probe.results.entries[0].peak_range_mm;
    const int16_t far = probe.results.entries[1].peak_range_mm;
    // The maximum of 1000 has to separate the two ranges: with a target nearer than that, entry 1
    // would also qualify in the second case and win. In the last case far + 1 admits both entries,
    // and the later one is kept.
    const MonitorCase cases[] = {
        {"minimum at the crosstalk's range", near, 1000, -1},
        {"minimum just below it", static_cast<int16_t>(near - 1), 1000, 0},
        {"maximum at the crosstalk's range", -2000, near, -1},
        {"maximum at the target's range", -2000, far, 0},
        {"both inside", -2000, static_cast<int16_t>(far + 1), 1},
    };
    for (const MonitorCase &c : cases) {
        Request r = request_for_generation(3, 1);
        r.config.xtalk_monitor_min_range_mm = c.min_range_mm;
        r.config.xtalk_monitor_max_range_mm = c.max_range_mm;
        const Request before = r;
        ASSERT_EQ(process(r), 0);
        // The expected monitor is the entry from the run without compensation, compared whole: it
        // holds what was found before the crosstalk was subtracted.
        const TARNEK_range_data want = c.monitor < 0
                                           ? with_monitor_preset(before.results, before.hist).xtalk_monitor
                                           : probe.results.entries[c.monitor];
        EXPECT_TRUE(same_bytes(r.results.xtalk_monitor, want)) << c.what;
    }
}

TEST(Driver, ShapesOutsideTheModel)
{
    // No bins: nothing to subtract, the second pass finds the crosstalk again.
    Request empty = request_for_generation(2, 1);
    empty.xtalk.shape.bin_count = 0;
    ASSERT_EQ(process(empty), 0);
    EXPECT_EQ(empty.xtalk.histogram.bin_count, 0);
    // The two entries are the crosstalk and the target, as in a run without compensation.
    EXPECT_EQ(empty.results.entry_count, 2);

    // More than twelve: the shape gives its twelve entries and no more.
    for (uint8_t generation : {2, 3, 4}) {
        Request big = request_for_generation(generation, 1);
        big.xtalk.shape.bin_count = 200;
        const TARNEK_histogram_bin_data before = big.xtalk.histogram;
        EXPECT_EQ(process(big), 0);
        // The count of 200 is passed on unchanged, while the bins stop at the shape's twelve: bin
        // 12, the first one past them, is 0.
        EXPECT_EQ(big.xtalk.histogram.bin_count, 200);
        EXPECT_EQ(big.xtalk.histogram.bin_data[0], 600);
        EXPECT_EQ(big.xtalk.histogram.bin_data[12], 0);
        EXPECT_EQ(big.xtalk.histogram.measurement_duration, before.measurement_duration);
    }
}

TEST(Driver, ArbitraryRecordsEndWithADefinedPassByte)
{
    // The fixed seed repeats the same records on every run, so a failure can be reproduced.
    std::mt19937 rng(20240611);
    for (int run = 0; run < 3000; ++run) {
        Request r;
        // Writing the request as raw bytes gives its counts, codes and limits values that no
        // ordinary setup would produce.
        auto *bytes = reinterpret_cast<uint8_t *>(&r);
        for (size_t i = 0; i < sizeof r; ++i) {
            bytes[i] = static_cast<uint8_t>(rng());
        }
        // The generation cycles through 1, 2, 3 and 4, so 750 of the 3000 runs take the
        // unknown-generation path and the rest enter a pass.
        r.config.algo_generation = static_cast<uint8_t>(1 + run % 4);
        // Read before the run, which replaces the byte by 0 or 1. A random byte is 0 about once in
        // 256 draws, so roughly a dozen runs have compensation off.
        const bool compensation = r.config.xtalk_compensation_enable != 0;
        const uint8_t reserved_before = r.results.reserved_400[0];
        const int8_t status = process(r);
        // The outcome depends on the random data, so the test accepts any of the three statuses
        // and checks only that no other one appears.
        EXPECT_TRUE(status == 0 || status == TARNEK_STATUS_UNKNOWN_GENERATION || status == TARNEK_STATUS_ZERO_DIVISOR)
            << int{status};
        EXPECT_EQ(r.config.xtalk_compensation_enable, compensation ? 1 : 0);
        // The reserved byte is where the monitor test ends the region a selection may write, so a
        // change here would mean a write past the monitor.
        EXPECT_EQ(r.results.reserved_400[0], reserved_before);
    }
}

}  // namespace
