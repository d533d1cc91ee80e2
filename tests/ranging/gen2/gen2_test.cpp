// Generation 2 end to end: a hand-built histogram with one known target, no target, the zero period
// count, and the crosstalk window sums with compensation off and on.
#include <gtest/gtest.h>

#include <initializer_list>

#include "support/records.h"

using tarnek::testing::differing_bytes;
using tarnek::testing::fill_bytes;

namespace {

using Hist = TARNEK_histogram_bin_data;

// Ambient 10 in every bin and a target over bins p - 1, p, p + 1 for each peak bin p.
Hist histogram_with_targets(std::initializer_list<uint32_t> peaks)
{
    Hist h;
    fill_bytes(h, 0x33);
    TARNEK_init_histogram_bin_data_struct(10, 24, &h);
    for (uint32_t p : peaks) {
        h.bin_data[p - 1] = 50;
        h.bin_data[p] = 210;
        h.bin_data[p + 1] = 130;
    }
    h.header_3 = 7;
    h.vcsel_period = 11;  // 24 bins
    h.reference_phase = 1024;  // zero distance phase 1024
    h.oscillator_frequency = 48288;
    h.periods_elapsed = 100;
    h.spad_count = 10240;
    h.pulse_width = 48;
    return h;
}

TARNEK_post_process_config gen2_config()
{
    TARNEK_post_process_config c;
    fill_bytes(c, 0);
    c.algo_generation = 2;
    c.ambient_estimation_mode = 2;  // thresholded: 10 + ((3 * 16 + 7) >> 4) = 13 admits the flat bins
    c.ambient_threshold_sigma = 16;
    c.signal_threshold_sigma = 48;  // 30 + ((5 * 48 + 7) >> 4) = 45 over a 3-bin window
    c.gen2_detect_half_width = 1;
    c.gen2_range_half_width = 1;
    c.min_signal_events = 100;
    c.sigma_estimator_ref = 2;
    c.max_sigma = 1000;
    c.range_offset_mm = -5;
    c.range_gain = 8192;
    return c;
}

struct Gen2Run {
    TARNEK_post_process_config config;
    Hist hist;
    Hist xtalk;
    TARNEK_window_sums sums[3];
    TARNEK_gen2_candidates candidates;
    TARNEK_range_results results;
    int8_t status;
};

void run(Gen2Run &r)
{
    r.status = TARNEK_FCTN_00003(&r.config, &r.hist, &r.xtalk, &r.sums[0], &r.sums[1], &r.sums[2], &r.candidates,
                                 &r.results);
}

Gen2Run prepared(const Hist &hist)
{
    Gen2Run r;
    r.config = gen2_config();
    r.hist = hist;
    fill_bytes(r.xtalk, 0x77);
    fill_bytes(r.sums[0], 0xA5);
    fill_bytes(r.sums[1], 0xA5);
    // The crosstalk sums' arrays are read even when no crosstalk is summed into them; the driver
    // provides them zero-filled.
    fill_bytes(r.sums[2], 0);
    fill_bytes(r.candidates, 0xA5);
    fill_bytes(r.results, 0xA5);
    r.status = 99;
    return r;
}

TEST(Gen2, OneTargetFillsEveryFieldOfItsEntry)
{
    Gen2Run r = prepared(histogram_with_targets({9}));
    const Gen2Run before = r;
    run(r);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.results.hist_byte_0, 3);
    EXPECT_EQ(r.results.hist_byte_1, 3);
    EXPECT_EQ(r.results.hist_byte_2, 0);
    EXPECT_EQ(r.results.hist_byte_123, 7);
    EXPECT_EQ(r.results.entry_capacity, 4);
    ASSERT_EQ(r.results.entry_count, 1);

    TARNEK_range_data expected = before.results.entries[0];
    expected.target_index = 0;
    expected.reserved_4 = 0;
    expected.peak_width = 48;
    expected.window_bins = 3;
    expected.oscillator_frequency = 48288;
    expected.zero_distance_phase = 1024;
    expected.spad_count = 10240;
    expected.period_count = 100;
    expected.peak_duration = 822;
    expected.window_duration = 822;
    expected.ambient_events = 30;
    expected.total_events = 50 + 210 + 130;
    expected.signal_events = 360;
    expected.peak_signal_rate = 56;
    expected.window_signal_rate = 56;
    expected.ambient_rate = 5;
    expected.total_rate_per_spad = 98;
    expected.signal_events_per_spad = 22423;
    expected.sigma = 965;
    // Bin 9 plus half a bin plus half of 80 / 200 bins: (9 * 4096 + 2049 + 819) / 2.
    expected.peak_phase = 19866;
    // Generation 2 has no phase bounds: the stale ones are converted as they are.
    expected.low_range_mm = 16047;
    expected.peak_range_mm = 7303;
    expected.high_range_mm = 16047;
    expected.range_status = 9;
    EXPECT_TRUE(differing_bytes(expected, r.results.entries[0]).empty());

    // Only the header, the entry count and capacity and entry 0 change; the DMAX fields, the other entries,
    // the monitor and the reserved bytes keep what they held.
    for (size_t offset : differing_bytes(before.results, r.results)) {
        EXPECT_TRUE(offset < 4 || offset == 17 || offset == 18 || (offset >= 20 && offset < 96)) << offset;
    }
    EXPECT_TRUE(differing_bytes(before.hist, r.hist).empty());
    EXPECT_TRUE(differing_bytes(before.config, r.config).empty());
    EXPECT_EQ(r.candidates.threshold, 45);
}

// The reporting limits through the whole generation, each placed on the target's own signal (360) and
// sigma (965): a signal equal to the minimum or a sigma equal to the maximum is not reported.
TEST(Gen2, ReportingLimitsAtTheTargetsOwnValues)
{
    struct {
        int32_t min_signal;
        uint16_t max_sigma;
        uint8_t count;
    } const cases[] = {{360, 1000, 0}, {359, 1000, 1}, {100, 965, 0}, {100, 966, 1}};
    for (const auto &c : cases) {
        Gen2Run r = prepared(histogram_with_targets({9}));
        r.config.min_signal_events = c.min_signal;
        r.config.max_sigma = c.max_sigma;
        run(r);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.results.entry_count, c.count) << c.min_signal << " " << c.max_sigma;
    }
}

TEST(Gen2, AFlatHistogramReportsNothing)
{
    Gen2Run r = prepared(histogram_with_targets({}));
    const Gen2Run before = r;
    run(r);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.results.entry_count, 0);
    EXPECT_EQ(r.results.entry_capacity, 4);
    for (int n = 0; n < 4; ++n) {
        EXPECT_TRUE(differing_bytes(before.results.entries[n], r.results.entries[n]).empty());
    }
}

TEST(Gen2, ZeroPeriodCountCountsTheEntriesButFinishesNone)
{
    Hist h = histogram_with_targets({9, 17});
    h.periods_elapsed = 0;
    Gen2Run r = prepared(h);
    const Gen2Run before = r;
    run(r);
    EXPECT_EQ(r.status, TARNEK_STATUS_ZERO_DIVISOR);
    ASSERT_EQ(r.results.entry_count, 2);
    const TARNEK_range_data &first = r.results.entries[0];
    const TARNEK_range_data &second = r.results.entries[1];
    EXPECT_EQ(first.peak_phase, 19866);
    EXPECT_EQ(second.peak_phase, 19866 + 8 * 2048);
    // The first entry gets the four copied timing fields only; the second not even those.
    EXPECT_EQ(first.peak_width, 48);
    EXPECT_EQ(first.oscillator_frequency, 48288);
    EXPECT_EQ(first.spad_count, 10240);
    EXPECT_EQ(first.period_count, 0u);
    EXPECT_EQ(first.peak_duration, before.results.entries[0].peak_duration);
    EXPECT_EQ(first.peak_signal_rate, before.results.entries[0].peak_signal_rate);
    EXPECT_EQ(first.peak_range_mm, before.results.entries[0].peak_range_mm);
    EXPECT_EQ(second.peak_width, before.results.entries[1].peak_width);
    EXPECT_EQ(second.spad_count, before.results.entries[1].spad_count);
    EXPECT_EQ(second.peak_range_mm, before.results.entries[1].peak_range_mm);
}

TEST(Gen2, WithoutCompensationTheCrosstalkSumsAreOfAnEmptyHistogram)
{
    Gen2Run r = prepared(histogram_with_targets({9}));
    fill_bytes(r.sums[2], 0xA5);
    const TARNEK_window_sums before = r.sums[2];
    run(r);
    const TARNEK_window_sums &x = r.sums[2];
    EXPECT_EQ(x.first_bin, 0);
    EXPECT_EQ(x.bin_capacity, 0);
    EXPECT_EQ(x.bin_count, 0);
    EXPECT_EQ(x.oscillator_frequency, 0);
    EXPECT_EQ(x.vcsel_period, 0);
    EXPECT_EQ(x.window_width, 3);
    EXPECT_EQ(x.ambient_per_bin, 0);
    EXPECT_EQ(x.ambient_per_window, 0);
    for (size_t offset : differing_bytes(before, x)) {
        EXPECT_LT(offset, 16u) << "no bin is summed";
    }
    // So stale arrays reach the sigma: the crosstalk terms saturate it and the target is dropped.
    EXPECT_EQ(r.candidates.candidate_sigma[9], 0xFFFF);
    EXPECT_EQ(r.results.entry_count, 0);
}

TEST(Gen2, CompensationSubtractsTheAlignedCrosstalkAndFeedsItToTheSigma)
{
    Gen2Run r = prepared(histogram_with_targets({9}));
    r.config.xtalk_compensation_enable = 1;
    TARNEK_init_histogram_bin_data_struct(2, 24, &r.xtalk);
    r.xtalk.zero_distance_phase = 1024;  // aligned with the measurement: no shift
    run(r);
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.results.entry_count, 1);
    const TARNEK_range_data &e = r.results.entries[0];
    // The ambient was estimated before the subtraction and stays 10 per bin.
    EXPECT_EQ(e.total_events, 48 + 208 + 128);
    EXPECT_EQ(e.signal_events, 384 - 30);
    EXPECT_EQ(e.peak_phase, 19870);
    EXPECT_EQ(e.sigma, 976);
    EXPECT_EQ(r.sums[2].centre[9], 2);
    EXPECT_EQ(r.sums[2].window_total[9], 6);
    EXPECT_EQ(r.config.xtalk_compensation_enable, 1);
}

}  // namespace
