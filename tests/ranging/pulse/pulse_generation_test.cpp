// Generations 3 and 4 end to end: a two-target histogram, repeated runs on one record, and failures.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>

#include "ranging/pulse/pulse_records.h"

using namespace tarnek::testing;

namespace {

// Records of one run: a 24-bin histogram at ambient 50 with target A at bins 5 to 7 and target B at
// bins 15 to 17, the DMAX records of the worked DMAX example, and every output pattern-filled.
struct PulseRun {
    TARNEK_dmax_calibration_data cal{10240, 2560, 600, 17, 256};
    TARNEK_dmax_config dmax_cfg;
    TARNEK_post_process_config config;
    TARNEK_histogram_bin_data hist;
    TARNEK_histogram_bin_data xtalk;
    TARNEK_pulse_work_data work;
    TARNEK_bin_window_data data;
    TARNEK_dmax_work dmax_work;
    TARNEK_range_results results;

    // Each record gets a known fill before a run. The working records start at zero, so a field
    // that no step writes reads 0 afterwards, while the results hold 0xC3, so an unwritten byte
    // stands out from a written zero.
    PulseRun()
    {
        fill_bytes(dmax_cfg, 0);
        dmax_cfg.signal_noise_sigma = 32;
        dmax_cfg.signal_threshold_sigma = 7;  // replaced by the configuration's 80
        dmax_cfg.min_total_events = 32;
        dmax_cfg.min_pulse_events = 100;
        const uint16_t reflectances[] = {17, 5, 88, 17, 5};
        for (int k = 0; k < 5; ++k) {
            dmax_cfg.dmax_reflectance[k] = reflectances[k];
        }
        dmax_cfg.dmax_spad_count = 10240;
        dmax_cfg.ambient_rate_limit = 2000;

        fill_bytes(config, 0);
        config.threshold_ambient_gain = 4096;
        config.signal_threshold_sigma = 80;
        // Only generation 3 reacts to this value: 1000 lets target A's crossing through and stops
        // target B's. Tests that need both targets in both generations set it to 0 first.
        config.zero_crossing_min_step = 1000;
        config.sigma_estimator_ref = 1;
        config.range_gain = 8192;
        // The margins count in units of 256 around the reference phase of 1000, so the accepted
        // phases run from 1000 - 512 = 488 to 1000 + 51200 = 52200. Both targets, near 13653 and
        // 34231, lie inside and get status 19.
        config.min_phase_margin = 2;
        config.max_phase_margin = 200;

        fill_bytes(hist, 0);
        TARNEK_init_histogram_bin_data_struct(50, 24, &hist);
        hist.header_0 = 0x11;
        hist.header_1 = 0x22;
        hist.header_2 = 0x33;
        hist.header_3 = 0x44;
        // The record stores the coded period: 24 / 2 - 1 = 11, which decodes as 2 x 11 + 2 = 24
        // bins.
        hist.vcsel_period = period_code(24);
        hist.reference_phase = 1000;
        hist.oscillator_frequency = 48288;
        hist.periods_elapsed = 100;
        hist.spad_count = 10240;
        hist.pulse_width = 48;
        hist.ambient_per_bin = 50;
        // The other bins keep the ambient of 50. Over its window of bins 4 to 8, target A sums to
        // 50 + 150 + 800 + 400 + 50 = 1450 events. Target B sums to 50 + 100 + 400 + 250 + 50 =
        // 850 over bins 14 to 18.
        set_bins({{5, 150}, {6, 800}, {7, 400}, {15, 100}, {16, 400}, {17, 250}});

        fill_bytes(xtalk, 0);
        TARNEK_init_histogram_bin_data_struct(0, 24, &xtalk);
        fill_bytes(work, 0);
        fill_bytes(data, 0);
        fill_bytes(dmax_work, 0);
        fill_bytes(results, 0xC3);
    }
    // Overwrites only the listed bins and leaves the rest, so a test can erase a target by setting
    // its bins back to 50. Indices are not checked and must lie inside the histogram.
    void set_bins(std::initializer_list<std::pair<int, int32_t>> bins)
    {
        for (const auto &b : bins) {
            hist.bin_data[b.first] = b.second;
        }
    }
    // Both wrappers run on the same member records, so a second call sees the working record as
    // the first call left it. Generation 4 also takes the bin window record.
    int8_t gen3() { return TARNEK_FCTN_00017(&cal, &dmax_cfg, &config, &hist, &xtalk, &work, &dmax_work, &results); }
    int8_t gen4()
    {
        return TARNEK_FCTN_00033(&cal, &dmax_cfg, &config, &hist, &xtalk, &work, &data, &dmax_work, &results);
    }
};

// The fields of an entry that the steps write, in record order.
struct Entry {
    uint8_t index, start, first, peak, last, end, above;
    uint16_t peak_width;
    uint8_t window;
    uint16_t frequency, zero_phase, spads;
    uint32_t periods, peak_duration, window_duration;
    int32_t ambient, total, signal;
    uint16_t peak_rate, window_rate, ambient_rate, total_rate_per_spad;
    uint32_t signal_per_spad;
    uint16_t sigma, low_phase, peak_phase, high_phase;
    int16_t low_mm, peak_mm, high_mm;
    uint8_t status;
};

// Uses EXPECT throughout, so one run lists every field that differs. The reserved byte checks rely
// on the 0xC3 fill from the PulseRun constructor.
void expect_entry(const TARNEK_range_data &e, const Entry &x)
{
    EXPECT_EQ(e.target_index, x.index);
    EXPECT_EQ(e.reserved_4, 0u);
    EXPECT_EQ(e.start_bin, x.start);
    EXPECT_EQ(e.first_above_bin, x.first);
    EXPECT_EQ(e.peak_bin, x.peak);
    EXPECT_EQ(e.last_above_bin, x.last);
    EXPECT_EQ(e.end_bin, x.end);
    EXPECT_EQ(e.above_bin_count, x.above);
    EXPECT_EQ(e.peak_width, x.peak_width);
    EXPECT_EQ(e.window_bins, x.window);
    EXPECT_EQ(e.oscillator_frequency, x.frequency);
    EXPECT_EQ(e.zero_distance_phase, x.zero_phase);
    EXPECT_EQ(e.spad_count, x.spads);
    EXPECT_EQ(e.period_count, x.periods);
    EXPECT_EQ(e.peak_duration, x.peak_duration);
    EXPECT_EQ(e.window_duration, x.window_duration);
    EXPECT_EQ(e.ambient_events, x.ambient);
    EXPECT_EQ(e.total_events, x.total);
    EXPECT_EQ(e.signal_events, x.signal);
    EXPECT_EQ(e.peak_signal_rate, x.peak_rate);
    EXPECT_EQ(e.window_signal_rate, x.window_rate);
    EXPECT_EQ(e.ambient_rate, x.ambient_rate);
    EXPECT_EQ(e.total_rate_per_spad, x.total_rate_per_spad);
    EXPECT_EQ(e.signal_events_per_spad, x.signal_per_spad);
    EXPECT_EQ(e.sigma, x.sigma);
    EXPECT_EQ(e.low_phase, x.low_phase);
    EXPECT_EQ(e.peak_phase, x.peak_phase);
    EXPECT_EQ(e.high_phase, x.high_phase);
    EXPECT_EQ(e.low_range_mm, x.low_mm);
    EXPECT_EQ(e.peak_range_mm, x.peak_mm);
    EXPECT_EQ(e.high_range_mm, x.high_mm);
    EXPECT_EQ(e.range_status, x.status);
    // Reserved bytes of the entry are never written.
    const auto *p = reinterpret_cast<const uint8_t *>(&e);
    for (size_t off : {1u, 2u, 3u, 17u, 75u}) {
        EXPECT_EQ(p[off], 0xC3) << off;
    }
}

// Results bytes outside the header and the first `entries` entries keep the pattern.
void expect_results_untouched_beyond(const TARNEK_range_results &r, int entries)
{
    const auto *p = reinterpret_cast<const uint8_t *>(&r);
    for (size_t off : {16u, 19u}) {
        EXPECT_EQ(p[off], 0xC3) << off;
    }
    // Starts right after the last entry that may be written and runs to the end of the record, so
    // a stray write into a later entry or the tail is caught. ASSERT leaves this helper at the
    // first changed byte instead of printing hundreds.
    for (size_t off = offsetof(TARNEK_range_results, entries) + entries * sizeof(TARNEK_range_data);
         off < sizeof r; ++off) {
        ASSERT_EQ(p[off], 0xC3) << off;
    }
}

// The four identification bytes are copied from the histogram, and the DMAX values do not depend
// on the targets, so the same numbers hold even when no pulse is found. The last check shows that
// the run writes the configuration's 80 over the 7 in the caller's DMAX configuration.
void expect_header(const PulseRun &run)
{
    EXPECT_EQ(run.results.hist_byte_0, 0x11);
    EXPECT_EQ(run.results.hist_byte_1, 0x22);
    EXPECT_EQ(run.results.hist_byte_2, 0x33);
    EXPECT_EQ(run.results.hist_byte_123, 0x44);
    const int16_t dmax[] = {396, 214, 901, 396, 214};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(run.results.ambient_dmax[k], dmax[k]) << k;
    }
    EXPECT_EQ(run.results.reserved_14, 0);
    EXPECT_EQ(run.results.entry_capacity, 4);
    EXPECT_EQ(run.dmax_cfg.signal_threshold_sigma, 80);
}

// The window holds 1450 events, of which 5 bins x 50 = 250 are ambient, leaving a signal of 1200.
// The durations are 3 and 5 times 274, for the peak width and the five window bins. Status 19 is
// what an entry gets when no limit is broken.
const Entry kTargetA3{0,  4,    5,   6,   7,     8,     3,    48,  5,   48288, 1000, 10240, 100, 822,  1370, 250,
                      1450, 1200, 187, 112, 23,  336,   74745, 479, 13653, 13653, 13739, 4908, 4908, 4941, 19};
// Differs from the generation 3 entry only in the low and peak phase, 13654 instead of 13653. The
// step is too small to change the range of 4908 mm.
const Entry kTargetA4{0,  4,    5,   6,   7,     8,     3,    48,  5,   48288, 1000, 10240, 100, 822,  1370, 250,
                      1450, 1200, 187, 112, 23,  336,   74745, 479, 13654, 13654, 13739, 4908, 4908, 4941, 19};
// Total 850 less ambient 250 gives a signal of 600, half of target A's. The rates and the signal
// per SPAD halve with it, rounded down, and the weaker signal raises sigma from 479 to 847.
const Entry kTargetB4{1,  14,  15,  16,  17,    18,    3,     48,  5,   48288, 1000, 10240, 100, 822,  1370, 250,
                      850, 600, 93,  56,  23,  186,   37372, 847, 34231, 34231, 34304, 12890, 12890, 12918, 19};

TEST(Generation3, TwoTargetsOfWhichTheWeakerCrossingIsBelowTheMinimumStep)
{
    PulseRun run;
    ASSERT_EQ(run.gen3(), 0);
    expect_header(run);
    // Detection counts both pulses, but only one entry is filled. Target A gets target index 0
    // although its pulse is second in the working record, so the index numbers the entries and not
    // the pulses.
    EXPECT_EQ(run.work.pulse_count, 2);
    ASSERT_EQ(run.results.entry_count, 1);
    expect_entry(run.results.entries[0], kTargetA3);
    expect_results_untouched_beyond(run.results, 1);
    // Target B found no crossing: no peak, no sigma, no bounds. Its phase kept the record's 0, which
    // orders it first.
    const TARNEK_pulse_data &b = run.work.pulses[0];
    // Start bin 14 identifies the pulse as target B. A peak bin of 255 marks a pulse without a
    // peak, and the phase of 0 comes from the constructor's zero fill, since initialisation does
    // not clear the pulse records.
    EXPECT_EQ(b.start_bin, 14);
    EXPECT_EQ(b.peak_bin, 255);
    EXPECT_EQ(b.peak_phase, 0u);
    EXPECT_EQ(b.sigma, 0xFFFF);
    EXPECT_EQ(b.low_phase, 65535u);
    EXPECT_EQ(b.high_phase, 65535u);
    // Crosstalk off: the crosstalk histograms stay as initialised.
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(run.work.xtalk_hist.bin_data[i], 0);
        EXPECT_EQ(run.work.pulse_xtalk_hist.bin_data[i], 0);
    }
}

TEST(Generation4, SameHistogramFindsBothPeaksWithThreeWindows)
{
    PulseRun run;
    ASSERT_EQ(run.gen4(), 0);
    expect_header(run);
    ASSERT_EQ(run.results.entry_count, 2);
    expect_entry(run.results.entries[0], kTargetA4);
    expect_entry(run.results.entries[1], kTargetB4);
    expect_results_untouched_beyond(run.results, 2);
    // Bins 6 and 16 are the tallest bins of targets A and B.
    EXPECT_EQ(run.data.peak_flags[6], 1);
    EXPECT_EQ(run.data.peak_flags[16], 1);
}

TEST(Generation4, DetectionMatchesGeneration3AndMinimumStepHasNoEffect)
{
    PulseRun run3;
    PulseRun run4;
    run3.gen3();
    // This run has a minimum step of 0 and run4_step keeps 1000. Equal results from the two show
    // that generation 4 does not depend on the setting.
    run4.config.zero_crossing_min_step = 0;
    run4.gen4();
    PulseRun run4_step;
    run4_step.gen4();
    EXPECT_TRUE(same_bytes(run4.results, run4_step.results));
    const size_t detection_end = offsetof(TARNEK_pulse_work_data, filter_output);
    // Only the bytes before filter_output are compared, because the generations filter differently
    // from there on. The comparison needs both working records to start from the same fill, which
    // the constructor provides.
    EXPECT_EQ(std::memcmp(&run3.work, &run4.work, detection_end), 0);
    EXPECT_TRUE(same_bytes(run3.work.pulse_ambient_hist, run4.work.pulse_ambient_hist));
}

TEST(PulseGenerations, NoBinAboveThresholdReportsNothingButTheDmax)
{
    for (bool gen4 : {false, true}) {
        PulseRun run;
        // Puts both targets back to the ambient level, so no bin rises above its threshold.
        // Finding nothing is not an error: the call returns 0 with an entry count of 0 and the
        // DMAX values filled in.
        run.set_bins({{5, 50}, {6, 50}, {7, 50}, {15, 50}, {16, 50}, {17, 50}});
        EXPECT_EQ(gen4 ? run.gen4() : run.gen3(), 0);
        expect_header(run);
        EXPECT_EQ(run.work.pulse_count, 0);
        EXPECT_EQ(run.results.entry_count, 0);
        expect_results_untouched_beyond(run.results, 0);
    }
}

TEST(PulseGenerations, ZeroOscillatorFrequencyFailsTheFirstEntryAndCountsTheRest)
{
    for (bool gen4 : {false, true}) {
        PulseRun run;
        run.hist.oscillator_frequency = 0;
        // Lets generation 3 find target B as well, so that the expected entry count is 2 for both
        // generations.
        run.config.zero_crossing_min_step = 0;
        EXPECT_EQ(gen4 ? run.gen4() : run.gen3(), -15);
        // The count covers both targets although the run stops at the first entry. After an error
        // the entry count therefore does not tell how many entries are complete.
        EXPECT_EQ(run.results.entry_count, 2);
        const TARNEK_range_data &e = run.results.entries[0];
        EXPECT_EQ(e.start_bin, 4);
        EXPECT_EQ(e.oscillator_frequency, 0);
        EXPECT_EQ(e.peak_width, 48);
        EXPECT_EQ(e.sigma, 0xFFFF);
        // The pulse fields, the frequency and the peak width were written before the failure, but
        // the durations and ranges were not and still hold the fill pattern. The second entry is
        // untouched.
        EXPECT_EQ(e.peak_duration, 0xC3C3C3C3u);
        EXPECT_EQ(e.low_range_mm, static_cast<int16_t>(0xC3C3));
        expect_results_untouched_beyond(run.results, 1);
    }
}

TEST(PulseGenerations, FiveQualifyingPulsesFillFourEntries)
{
    for (bool gen4 : {false, true}) {
        PulseRun run;
        run.config.zero_crossing_min_step = 0;
        for (int b = 0; b < 24; ++b) {
            // Gives six runs of one bin each with three ambient bins between them, so each run is
            // detected as its own pulse. The working record keeps all six, while the results stop
            // at their capacity of four.
            run.hist.bin_data[b] = (b % 4 == 1) ? 600 : 50;  // runs at bins 1, 5, 9, 13, 17, 21
        }
        EXPECT_EQ(gen4 ? run.gen4() : run.gen3(), 0);
        EXPECT_EQ(run.work.pulse_count, 6);
        EXPECT_EQ(run.results.entry_count, 4);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(run.results.entries[k].target_index, k);
        }
        expect_results_untouched_beyond(run.results, 4);
    }
}

// Every limit of target reporting at equality and one step past it, in both generations. Without a minimum
// step both report target A (signal 1200, peak phase P) and target B (signal 600); with sigma reference 6
// target A's sigma is 896, 28 x 32. The zero distance phase z is placed around P through the reference
// phase; the margins are in units of 256.
TEST(PulseGenerations, ReportingLimitsAtEqualityAndOneStepPast)
{
    struct Limits {
        int32_t min_signal;
        uint16_t max_sigma;
        int32_t z_from_peak;  // 0: keep the reference phase
        uint8_t max_margin;
        uint8_t entries;
        uint8_t status_a;
    };
    // Signal must exceed the minimum: at 1200 target A is dropped too, at 1199 it stays. Sigma and
    // phase limits do not drop an entry but set its status, 6 for sigma and 5 for phase. Sigma 896
    // passes at 28 x 32 = 896 and fails at 27 x 32 = 864, and a maximum of 0 turns the sigma check
    // off. The last pair uses margin 40 because 200 x 256 = 51200 below P would make z negative.
    const Limits cases[] = {
        {1200, 0, 0, 200, 0, 0},       {1199, 0, 0, 200, 1, 19},     // signal equal to the minimum
        {600, 0, 0, 200, 1, 19},       {599, 0, 0, 200, 2, 19},
        {0, 28, 0, 200, 2, 19},        {0, 27, 0, 200, 2, 6},        // sigma equal to 32 x the maximum
        {0, 0, 512, 200, 2, 19},       {0, 0, 513, 200, 2, 5},       // P at z - 2 x 256, then below it
        {0, 0, -10240, 40, 2, 19},     {0, 0, -10241, 40, 2, 5},     // P at z + 40 x 256, then above it
    };
    for (bool gen4 : {false, true}) {
        // A first run measures P for each generation, since their peak phases can differ by one
        // unit and the limits are tested to the exact unit. The assertions on signal and sigma pin
        // the numbers that the table is built on.
        PulseRun first;
        first.config.zero_crossing_min_step = 0;
        first.config.sigma_estimator_ref = 6;
        ASSERT_EQ(gen4 ? first.gen4() : first.gen3(), 0);
        ASSERT_EQ(first.results.entry_count, 2);
        const TARNEK_range_data a = first.results.entries[0];
        ASSERT_EQ(a.signal_events, 1200);
        ASSERT_EQ(a.sigma, 896);
        for (const Limits &c : cases) {
            PulseRun run;
            run.config.zero_crossing_min_step = 0;
            run.config.sigma_estimator_ref = 6;
            run.config.min_signal_events = c.min_signal;
            run.config.max_sigma = c.max_sigma;
            run.config.max_phase_margin = c.max_margin;
            if (c.z_from_peak != 0) {
                run.hist.reference_phase = static_cast<uint16_t>(int32_t{a.peak_phase} + c.z_from_peak);
            }
            ASSERT_EQ(gen4 ? run.gen4() : run.gen3(), 0);
            EXPECT_EQ(run.results.entry_count, c.entries)
                << "generation " << (gen4 ? 4 : 3) << " case " << (&c - cases);
            if (c.entries > 0) {
                EXPECT_EQ(run.results.entries[0].signal_events, 1200);
                EXPECT_EQ(run.results.entries[0].range_status, c.status_a)
                    << "generation " << (gen4 ? 4 : 3) << " case " << (&c - cases);
            }
        }
    }
}

TEST(PulseGenerations, SecondRunKeepsWhatInitialisationLeavesAlone)
{
    for (bool gen4 : {false, true}) {
        PulseRun run;
        run.config.zero_crossing_min_step = 0;
        gen4 ? run.gen4() : run.gen3();
        // A copy of the working record after the first run, to compare with what the second run
        // leaves behind.
        const TARNEK_pulse_work_data first = run.work;
        ASSERT_EQ(first.pulse_count, 2);

        // Second run: target B gone, the last group without repeats, and (generation 3) no crossing
        // that passes the minimum step.
        run.set_bins({{15, 50}, {16, 50}, {17, 50}});
        run.hist.group_repeats[5] = 0;
        run.config.zero_crossing_min_step = 60000;
        // Marks a threshold in the group that now has no repeats. The second run does not compute
        // it, so the marker must survive.
        run.work.bin_thresholds[20] = 12345;
        gen4 ? run.gen4() : run.gen3();
        EXPECT_EQ(run.work.pulse_count, 1);
        EXPECT_EQ(run.work.bin_thresholds[20], 12345);
        // The record past the new pulse count still holds target B from the first run. Code that
        // reads the pulses must stop at pulse_count.
        EXPECT_TRUE(same_bytes(run.work.pulses[1], first.pulses[1]));
        if (!gen4) {
            EXPECT_EQ(run.work.pulses[0].peak_bin, 255);
            // With no crossing found, the peak bin is reset to 255 but the phase stays from the
            // first run. A peak phase means something only when the peak bin is not 255.
            EXPECT_EQ(run.work.pulses[0].peak_phase, first.pulses[0].peak_phase);
        }
    }
}

TEST(PulseGenerations, WorkingRecordInitialisationLeavesPeriodThresholdsAndPulses)
{
    TARNEK_pulse_work_data work;
    // A nonzero fill tells fields that the initialiser sets to zero from those it does not touch.
    fill_bytes(work, 0x9C);
    TARNEK_FCTN_00016(&work);
    EXPECT_EQ(work.period_bins, 0x9C);
    EXPECT_EQ(work.bin_thresholds[7], static_cast<int32_t>(0x9C9C9C9C));
    EXPECT_EQ(work.pulses[3].peak_phase, 0x9C9C9C9Cu);
    EXPECT_EQ(work.reserved_5[0], 0x9C);
    EXPECT_EQ(work.reserved_379, 0x9C);
    EXPECT_EQ(work.max_pulses, 8);
    EXPECT_EQ(work.bin_capacity, 24);
    // In each nested histogram the initialiser sets the bin count and clears the bins, but leaves
    // other fields such as the measurement duration as they were.
    for (const TARNEK_histogram_bin_data *h : {&work.hist, &work.xtalk_hist, &work.pulse_ambient_hist,
                                               &work.pulse_signal_hist, &work.pulse_xtalk_hist}) {
        EXPECT_EQ(h->bin_count, 24);
        for (int b = 0; b < 24; ++b) {
            EXPECT_EQ(h->bin_data[b], 0);
        }
        EXPECT_EQ(h->measurement_duration, 0x9C9C9C9Cu);
    }
    for (int b = 0; b < 24; ++b) {
        EXPECT_EQ(work.detect_flags[b], 0);
        EXPECT_EQ(work.filter_reserved[b], 0);
    }
}

// Every exported pulse step and both generations on records of random bytes: they end, and under the
// sanitizers they touch nothing outside their records.
TEST(PulseGenerations, RecordsOfRandomBytes)
{
    // The fixed seed repeats the same sequence in each run, so a failure can be reproduced. No
    // results are checked here, because random input has no expected output.
    std::mt19937 rng(20240611);
    auto fill_random = [&rng](auto &record) {
        auto *p = reinterpret_cast<uint8_t *>(&record);
        for (size_t i = 0; i < sizeof record; ++i) {
            p[i] = static_cast<uint8_t>(rng());
        }
    };
    for (int round = 0; round < 200; ++round) {
        PulseRun run;
        for (TARNEK_histogram_bin_data *h : {&run.hist, &run.xtalk}) {
            fill_random(*h);
            h->bin_count = static_cast<uint8_t>(1 + rng() % 24);  // the domain of the shared window sums
        }
        fill_random(run.config);
        fill_random(run.work);
        fill_random(run.data);
        // One index covers the whole byte range and the other stays within 0 to 8. This exercises
        // valid pulse records often and also reaches 8, the first index past the eight records.
        const uint8_t i = static_cast<uint8_t>(rng());
        const uint8_t small = static_cast<uint8_t>(rng() % 9);
        TARNEK_FCTN_00018(static_cast<uint16_t>(rng()), static_cast<uint8_t>(rng()), static_cast<int32_t>(rng()),
                          static_cast<uint8_t>(rng()), &run.hist, &run.xtalk, &run.work);
        detect(run.work);
        for (uint8_t k : {i, small}) {
            TARNEK_FCTN_00022(k, &run.hist, &run.work);
            TARNEK_FCTN_00023(k, &run.hist, &run.work, static_cast<int32_t>(rng()), &run.xtalk);
            TARNEK_FCTN_00024(k, &run.hist, &run.work);
            TARNEK_FCTN_00025(k, static_cast<uint16_t>(rng()), &run.work);
            TARNEK_FCTN_00035(k, nullptr, &run.data, &run.work);
            TARNEK_FCTN_00027(k, static_cast<uint8_t>(rng()), &run.hist, &run.work);
        }
        uint32_t out = 0;
        TARNEK_FCTN_00030(static_cast<int16_t>(rng()), static_cast<int16_t>(rng()), static_cast<uint8_t>(rng()),
                          static_cast<uint8_t>(rng()), &run.hist, &out);
        TARNEK_FCTN_00031(static_cast<uint8_t>(rng()), static_cast<int32_t>(rng()), static_cast<int32_t>(rng()),
                          static_cast<uint8_t>(rng()), &out);
        TARNEK_FCTN_00028(static_cast<uint8_t>(rng()), &run.work);
        // The pulse and the entry are passed as pointers, so their indices are kept inside the
        // arrays here, while the scalar arguments stay fully random.
        TARNEK_FCTN_00029(static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                          static_cast<uint16_t>(rng()), &run.hist, &run.work.pulses[rng() % 8],
                          &run.results.entries[rng() % 4]);
        run.gen3();
        // Filled again so that generation 4 starts from random bytes and not from the record
        // generation 3 has just left.
        fill_random(run.work);
        run.gen4();
    }
}

}  // namespace
