// Vectors of the histogram processing driver: every generation with and without crosstalk
// compensation, the ambient modes, the range statuses, the crosstalk monitor and the edges of the
// processing that a whole call reaches.
#include <cstring>
#include <string>

#include "conformance/generator/scenes.h"
#include "conformance/generator/vectors.h"
#include "kernel_double/fixtures.h"

namespace tarnek::conformance::generator {

namespace {

constexpr const char *kDriver = "TARNEK_hist_process_data";
// The range_status values that the expectations look for. Generation 2 marks a reported target
// with 9 where generations 3 and 4 use 19, so a check that spans the generations has to choose
// between the two.
constexpr uint8_t kStatusValid = 19;
constexpr uint8_t kStatusSigma = 6;
constexpr uint8_t kStatusPhase = 5;
constexpr uint8_t kStatusGen2 = 9;

std::string gen_name(uint8_t generation, bool xtalk)
{
    return "generation " + std::to_string(generation) + (xtalk ? ", compensation on" : ", compensation off");
}

// The driver on the call's records; the results of the call.
TARNEK_range_results run(SetBuilder &set, const std::string &what, const HistProcessCall &call, int expected_status = 0)
{
    // A case that should fail must pass its status explicitly, since 0 is the default. The results
    // are returned after a failure as well, holding whatever the call wrote before it stopped.
    const Output out = set.call(kDriver, what, call.args());
    expect(out.result() == expected_status, what + ": status " + std::to_string(out.result()));
    return results_of(out);
}

bool has_status(const TARNEK_range_results &r, uint8_t status)
{
    // Both bounds are needed: entry_count comes out of the call's record, and the cap keeps the
    // index inside entries if that count is too large.
    for (int k = 0; k < r.entry_count && k < TARNEK_MAX_ENTRIES; ++k) {
        if (r.entries[k].range_status == status) {
            return true;
        }
    }
    return false;
}

// The two targets with the crosstalk return in front of them.
Hist two_targets_and_crosstalk()
{
    Hist h = two_targets();
    add_crosstalk_return(h);
    return h;
}

// Every generation, with and without compensation, on the fixtures' one target with crosstalk, in both
// ambient modes.
void generations(SetBuilder &set)
{
    Hist one = fixtures::measured_histogram();
    add_crosstalk_return(one);
    for (uint8_t generation = 2; generation <= 4; ++generation) {
        for (const bool xtalk : {false, true}) {
            HistProcessCall c = hist_process_call(generation, xtalk, one);
            const auto r = run(set, gen_name(generation, xtalk) + ": the fixtures' target and crosstalk", c);
            // Compensation does not change the expected status, the generation does. At least one
            // entry is asked for, not exactly one, because with compensation off the crosstalk
            // return is still in the histogram and may be reported as well.
            expect(r.entry_count >= 1 && has_status(r, generation == 2 ? kStatusGen2 : kStatusValid),
                   gen_name(generation, xtalk) + " reports its target");
        }
        HistProcessCall c = hist_process_call(generation, true, one);
        c.config.ambient_estimation_mode = 2;
        c.config.ambient_threshold_sigma = 48;
        run(set, gen_name(generation, true) + ", ambient from the bins below a threshold", c);
    }
}

void targets_and_order(SetBuilder &set)
{
    for (uint8_t generation = 2; generation <= 4; ++generation) {
        HistProcessCall c = hist_process_call(generation, false, two_targets_and_crosstalk());
        const auto r = run(set, gen_name(generation, false) + ": two targets, nearest first", c);
        expect(r.entry_count >= 2, "two targets found by generation " + std::to_string(generation));
    }
    for (uint8_t generation = 3; generation <= 4; ++generation) {
        HistProcessCall c = hist_process_call(generation, true, two_targets_and_crosstalk());
        // Order 2 sorts by signal events, largest first. The check below accepts equal signals,
        // and its count test comes first so that entries[1] is compared only when the run has
        // filled it.
        c.config.target_order = 2;
        const auto r = run(set, gen_name(generation, true) + ": two targets in signal order, strongest first", c);
        expect(r.entry_count >= 2 && r.entries[0].signal_events >= r.entries[1].signal_events,
               "signal order of generation " + std::to_string(generation));
    }
}

void range_statuses(SetBuilder &set)
{
    // Generation 4 reports through the same steps as generation 3: two of the cases are enough for it.
    for (uint8_t generation = 3; generation <= 4; ++generation) {
        HistProcessCall sigma = hist_process_call(generation, false, fixtures::measured_histogram());
        sigma.config.max_sigma = 1;
        expect(has_status(run(set, gen_name(generation, false) + ": sigma above max_sigma x 32, range status 6", sigma),
                          kStatusSigma),
               "range status 6");
        HistProcessCall far = hist_process_call(generation, false, fixtures::measured_histogram());
        far.config.max_phase_margin = 20;
        expect(has_status(run(set, gen_name(generation, false) + ": peak beyond the upper phase margin, range status 5",
                              far),
                          kStatusPhase),
               "range status 5 above");
    }
    // The lower margin needs a peak in front of zero distance. The pulse goes in at bin 2 while
    // the reference phase moves to 16000, about 7.8 bins at 2048 phase units a bin, and a margin
    // of 8 does not reach back that far.
    Hist near_hist = ambient_only();
    add_pulse(near_hist, 2);
    near_hist.reference_phase = 16000;
    HistProcessCall near = hist_process_call(3, false, near_hist);
    near.config.min_phase_margin = 8;
    expect(has_status(run(set, gen_name(3, false) + ": peak below the lower phase margin, range status 5", near),
                      kStatusPhase),
           "range status 5 below");
    HistProcessCall wide = hist_process_call(3, false, fixtures::measured_histogram());
    // Both limits are opened at once. A max_sigma of 0 means no sigma limit, not a limit of 0, and
    // a lower margin that reaches past zero distance rejects no phase, so the target must keep
    // status 19.
    wide.config.min_phase_margin = 255;
    wide.config.max_sigma = 0;
    expect(has_status(run(set, gen_name(3, false) + ": lower margin beyond zero distance and max_sigma 0, no limit applies",
                          wide),
                      kStatusValid),
           "no limits");
    HistProcessCall wrapped = hist_process_call(3, false, fixtures::measured_histogram());
    // The upper bound is kept in 16 bits, so the largest margin setting passes 65535 and comes out
    // small. The bound then lies below the peak and the target gets status 5. An implementation
    // that computes the bound in a wider type would return 19 here.
    wrapped.config.max_phase_margin = 255;
    expect(has_status(run(set, gen_name(3, false) + ": upper margin 255 wraps in 16 bits, range status 5", wrapped),
                      kStatusPhase),
           "wrapped upper margin");
}

void crosstalk_monitor(SetBuilder &set)
{
    HistProcessCall none = hist_process_call(3, true, two_targets_and_crosstalk());
    none.config.xtalk_monitor_max_range_mm = -200;
    const auto r = run(set, gen_name(3, true) + ": no target qualifies, the monitor keeps its preset", none);
    expect(r.xtalk_monitor.range_status == 0, "monitor preset");
    HistProcessCall both = hist_process_call(4, false, two_targets_and_crosstalk());
    const auto b = run(set, gen_name(4, false) + ": both targets qualify, the later one is the monitor", both);
    // A later match replaces an earlier one, so the monitor must be a byte-for-byte copy of the
    // last entry. The count test comes first and also keeps the index from becoming -1 for an
    // empty result.
    expect(b.entry_count >= 2 && std::memcmp(&b.xtalk_monitor, &b.entries[b.entry_count - 1], sizeof b.xtalk_monitor) == 0,
           "last qualifying entry is the monitor");

    // The bounds are exclusive: a target whose range equals them does not qualify.
    HistProcessCall probe = hist_process_call(2, false, fixtures::measured_histogram());
    TARNEK_range_results probed = probe.results;
    // A plain call outside the set, which records no vector. The bound has to be the exact
    // peak_range_mm that the driver computes, so it is measured and not typed in. The call for the
    // vector is built anew below, because the driver takes the records of the probe by pointer and
    // may have changed them.
    TARNEK_hist_process_data(&probe.dmax_cal, &probe.dmax_cfg, &probe.config, &probe.hist, &probe.xtalk, &probed);
    HistProcessCall equal = hist_process_call(2, false, fixtures::measured_histogram());
    equal.config.xtalk_monitor_min_range_mm = probed.entries[0].peak_range_mm;
    const auto e = run(set, gen_name(2, false) + ": peak range equal to the monitor minimum does not qualify", equal);
    expect(e.xtalk_monitor.range_status == 0, "exclusive monitor bound");
    HistProcessCall spread = hist_process_call(3, false, fixtures::measured_histogram());
    spread.config.xtalk_monitor_max_range_spread_mm = 1;
    spread.config.xtalk_monitor_max_sigma = 1;
    spread.config.xtalk_monitor_max_signal_per_spad = 1;
    run(set, gen_name(3, false) + ": spread, sigma and signal limits of the monitor", spread);
}

void failures(SetBuilder &set)
{
    for (const uint8_t generation : {1, 5}) {
        HistProcessCall c = hist_process_call(generation, true, fixtures::measured_histogram());
        // A value other than 0 and 1, to show that the enable byte is normalised even when the
        // generation is refused. The set is called directly for this case, because run hands back
        // the results alone and the check needs the config record.
        c.config.xtalk_compensation_enable = 7;
        const std::string what = "unknown generation " + std::to_string(generation) +
                                 ", compensation 7: status -4, the enable byte ends at 1";
        const Output out = set.call(kDriver, what, c.args());
        expect(out.result() == TARNEK_STATUS_UNKNOWN_GENERATION &&
                   out.record<TARNEK_post_process_config>("config").xtalk_compensation_enable == 1,
               what);
    }
    // Generation 2 treats a missing sigma as a bin without a candidate and ends with status 0 and
    // no entries. Generations 3 and 4 stop with -15 on the same histogram, so the two behaviours
    // must not be unified.
    Hist zero_frequency = fixtures::measured_histogram();
    zero_frequency.oscillator_frequency = 0;
    const auto none = run(set, gen_name(2, false) + ": zero oscillator frequency, no sigma, no candidate",
                          hist_process_call(2, false, zero_frequency));
    expect(none.entry_count == 0, "generation 2 drops the bins without sigma");
    for (uint8_t generation = 3; generation <= 4; ++generation) {
        run(set, gen_name(generation, false) + ": zero oscillator frequency, status -15",
            hist_process_call(generation, false, zero_frequency), TARNEK_STATUS_ZERO_DIVISOR);
    }
    for (uint8_t generation = 2; generation <= 4; ++generation) {
        Hist zero_periods = two_targets_and_crosstalk();
        // The period count is a divisor of the rates, which are computed once a target has its
        // entry. With two targets present, an implementation that tests the divisor up front would
        // leave different results from one that fails after the first entry.
        zero_periods.periods_elapsed = 0;
        run(set, gen_name(generation, true) + ": zero periods, status -15 after the first entry",
            hist_process_call(generation, true, zero_periods), TARNEK_STATUS_ZERO_DIVISOR);
    }
}

// Results that start as a byte pattern show which bytes a run leaves as they were.
void untouched_bytes(SetBuilder &set)
{
    HistProcessCall none = hist_process_call(2, false, ambient_only());
    // The pattern is in place before the run, so an entry_count of 0 afterwards proves that the
    // count is written even without a target: the pattern would have left it non-zero.
    std::memset(&none.results, 0xA5, sizeof none.results);
    const auto r = run(set, gen_name(2, false) + ": no target, results over a byte pattern", none);
    expect(r.entry_count == 0, "no target");
    HistProcessCall one = hist_process_call(3, true, fixtures::measured_histogram());
    std::memset(&one.results, 0x5A, sizeof one.results);
    run(set, gen_name(3, true) + ": one target, results over a byte pattern", one);
}

void many_targets(SetBuilder &set)
{
    // Six sharp returns, each a single bin, two bins apart.
    Hist six = ambient_only(20);
    for (int k = 0; k < 6; ++k) {
        // Bins 5, 8, 11, 14, 17 and 20 gain 600 to 850 events, rising with distance. The strongest
        // returns are the farthest ones, so it matters which four a generation keeps.
        six.bin_data[5 + 3 * k] += 600 + 50 * k;
    }
    for (uint8_t generation = 2; generation <= 4; ++generation) {
        const auto r = run(set, gen_name(generation, false) + ": six targets, four reported",
                           hist_process_call(generation, false, six));
        expect(r.entry_count == 4, "four of six targets");
    }
    // Nine separate runs above the threshold: the first eight become pulses.
    Hist nine = ambient_only(20);
    for (int k = 0; k < 9; ++k) {
        // Bins 4, 6 and so on up to 20: one bin of ambient between neighbours keeps the runs
        // apart. Generation 2 works on candidate bins, not on pulses, and is left out below.
        nine.bin_data[4 + 2 * k] += 900 + 40 * k;
    }
    for (uint8_t generation = 3; generation <= 4; ++generation) {
        run(set, gen_name(generation, false) + ": nine runs above threshold, eight pulses",
            hist_process_call(generation, false, nine));
    }
}

void wrapping_pulses(SetBuilder &set)
{
    Hist end = ambient_only();
    add_pulse(end, 19);
    for (uint8_t generation = 2; generation <= 4; ++generation) {
        run(set, gen_name(generation, true) + ": a pulse across the end of the period",
            hist_process_call(generation, true, end));
    }
    Hist shifted = end;
    // 39000 is just over 19 bins at 2048 a bin, close to the 40960 of the whole period. Moving the
    // crosstalk forward by 19 of 20 bins is the same as moving it one bin back.
    shifted.reference_phase = 39000;
    shifted.phase_start_bin = 2;
    run(set, gen_name(3, true) + ": zero distance near the period end, crosstalk one bin back",
        hist_process_call(3, true, shifted));
    Hist no_period = fixtures::measured_histogram();
    // This code gives a period of 0 bins, for which a reduction modulo the period would divide by
    // zero. The calls must still return 0.
    no_period.vcsel_period = 127;
    for (uint8_t generation = 2; generation <= 3; ++generation) {
        run(set, gen_name(generation, false) + ": period code 127, a period of 0 bins",
            hist_process_call(generation, false, no_period));
    }
}

void layouts_and_levels(SetBuilder &set)
{
    // Groups read twice: codes 7, 0, 1, 7, 0, 1 merge into three groups of two repeats.
    Hist repeated = ambient_only();
    const uint8_t codes[] = {7, 0, 1, 7, 0, 1};
    std::memcpy(repeated.group_code, codes, sizeof codes);
    // With four bins a group, the second reading of a bin lies 12 bins after the first. Bins 6 to
    // 9 gain 700, 550, 400 and 250, bins 18 to 21 gain 690, 540, 390 and 240, so the two readings
    // can be told apart if a merge drops one of them.
    for (int k = 0; k < 4; ++k) {
        repeated.bin_data[6 + k] += 700 - 150 * k;
        repeated.bin_data[18 + k] += 690 - 150 * k;
    }
    for (uint8_t generation = 2; generation <= 3; ++generation) {
        run(set, gen_name(generation, true) + ": repeated groups merged into twelve bins",
            hist_process_call(generation, true, repeated));
    }
    Hist bright = ambient_only(200000);
    add_pulse(bright, 9, 4000000);
    bright.periods_elapsed = 0xFFFFFFFE;
    for (const uint8_t generation : {2, 4}) {
        run(set, gen_name(generation, true) + ": 2^26 events, longest count of periods: rates saturate",
            hist_process_call(generation, true, bright));
    }
    Hist negative = ambient_only(-40);
    add_pulse(negative, 7, 50);
    negative.bin_data[2] = -2147483647 - 1;
    run(set, gen_name(3, true) + ": negative bins and the most negative count", hist_process_call(3, true, negative));
    Hist few = ambient_only();
    few.bin_data[5] += 300;
    few.bin_data[6] += 900;
    few.bin_data[7] += 250;
    // Two groups of four account for eight bins; the ninth falls into the third group, which has
    // code 16 and a repeat count of 0. Bin count and group tables therefore differ by one bin, and
    // the run must still return 0.
    few.bin_count = 9;
    const uint8_t short_codes[] = {7, 0, 16, 16, 16, 16};
    const uint8_t short_repeats[] = {1, 1, 0, 0, 0, 0};
    std::memcpy(few.group_code, short_codes, sizeof short_codes);
    std::memcpy(few.group_repeats, short_repeats, sizeof short_repeats);
    for (const uint8_t generation : {2, 4}) {
        run(set, gen_name(generation, true) + ": nine bins and four empty groups",
            hist_process_call(generation, true, few));
    }
    Hist zero_spads = fixtures::measured_histogram();
    zero_spads.spad_count = 0;
    zero_spads.pulse_width = 0;
    run(set, gen_name(4, false) + ": zero SPADs and zero pulse width", hist_process_call(4, false, zero_spads));
}

void crosstalk_inputs(SetBuilder &set)
{
    HistProcessCall negative_plane = hist_process_call(3, true, fixtures::measured_histogram());
    negative_plane.config.xtalk_plane_offset = 10;
    // The fixtures' region lies at columns -17 to -11 and rows 11 to 17 of the doubled coordinates.
    negative_plane.config.xtalk_plane_x_gradient = 32767;
    // Both products are negative over the region: negative columns under a positive gradient,
    // positive rows under a negative one. Even at the corner nearest to zero the sum is 32767 x
    // (-11) - 32767 x 11 = -720874 before any scaling, which the offset of 10 does not make up
    // for.
    negative_plane.config.xtalk_plane_y_gradient = -32767;
    const Output out = set.call(kDriver, gen_name(3, true) + ": a plane below zero over the region, crosstalk rate 0",
                                negative_plane.args());
    const auto expected = out.record<TARNEK_xtalk_argument>("xtalk").histogram;
    bool all_zero = true;
    for (const int32_t bin : expected.bin_data) {
        all_zero = all_zero && bin == 0;
    }
    expect(all_zero, "no expected crosstalk under a negative plane");
    HistProcessCall strong = hist_process_call(4, true, fixtures::measured_histogram());
    strong.config.xtalk_plane_offset = 0x3FFFF;
    strong.config.xtalk_plane_x_gradient = 32767;
    strong.xtalk.shape.bin_data[3] = 0xFFFFFFFF;
    run(set, gen_name(4, true) + ": the largest plane and shape entry, expected crosstalk saturates", strong);
    HistProcessCall empty_shape = hist_process_call(2, true, fixtures::measured_histogram());
    empty_shape.xtalk.shape.bin_count = 0;
    run(set, gen_name(2, true) + ": a crosstalk shape of 0 bins", empty_shape);
    HistProcessCall long_shape = hist_process_call(3, true, fixtures::measured_histogram());
    long_shape.xtalk.shape.bin_count = 200;
    run(set, gen_name(3, true) + ": a crosstalk shape that claims 200 bins (outside the data model)", long_shape);
    HistProcessCall late = hist_process_call(2, true, fixtures::measured_histogram());
    // 9000 is 4.4 bins at 2048 a bin, hence the four whole bins by which the shape has to move
    // back.
    late.xtalk.shape.zero_distance_phase = 9000;
    run(set, gen_name(2, true) + ": crosstalk recorded four bins later, aligned backwards", late);
}

void dmax_in_ranging(SetBuilder &set)
{
    HistProcessCall no_cal = hist_process_call(3, false, fixtures::measured_histogram());
    no_cal.dmax_cal.ref_spad_count = 0;
    run(set, gen_name(3, false) + ": no DMAX calibration, five DMAX of 0", no_cal);
    HistProcessCall far = hist_process_call(4, false, fixtures::measured_histogram());
    // The estimates are signed 16-bit values, so 40000 mm, for example, would read 40000 - 65536 =
    // -25536.
    far.dmax_cal.ref_distance_mm = 60000;
    far.dmax_cfg.signal_threshold_sigma = 0;  // overwritten from the configuration
    run(set, gen_name(4, false) + ": DMAX estimates above 32767 turn negative", far);
}

// The requests that cost the most: generation 2 with compensation over windows of 511 bins, and
// generation 3 with one wide pulse whose window wraps around the period.
void worst_cases(SetBuilder &set)
{
    HistProcessCall widest = hist_process_call(2, true, two_targets_and_crosstalk());
    // A half width of h covers 2h + 1 bins, which is where the 511 comes from.
    widest.config.gen2_detect_half_width = 255;
    widest.config.gen2_range_half_width = 255;
    run(set, gen_name(2, true) + ": both half widths 255, the widest windows (beyond the documented 127)", widest);

    Hist wide = ambient_only(30);
    for (int bin = 0; bin < kRangingBins; ++bin) {
        // The two bins left out are the only gap, so one pulse runs from bin 15 over the end to
        // bin 12. The offset of 5 makes the heights climb along it: 400 at bin 15, 500 at 19, 525
        // at 0 and 825 at 12. The index 4 + bin skips the four bins ahead of the ranging bins.
        if (bin != 13 && bin != 14) {
            wide.bin_data[4 + bin] += 400 + 25 * ((bin + 5) % kRangingBins);
        }
    }
    for (uint8_t generation = 3; generation <= 4; ++generation) {
        HistProcessCall c = hist_process_call(generation, true, wide);
        const auto r = run(set, gen_name(generation, true) + ": one pulse of 18 bins whose window wraps the period", c);
        // end_bin is not reduced by the period, so a window that wraps shows as an end of 20 or
        // more.
        expect(r.entry_count >= 1 && r.entries[0].end_bin >= kRangingBins, "the wide pulse wraps");
    }
}

}  // namespace

// The groups share nothing but the set and build their own calls, so one can be changed without
// touching the inputs of another.
void add_ranging_vectors(SetBuilder &set)
{
    generations(set);
    targets_and_order(set);
    range_statuses(set);
    crosstalk_monitor(set);
    failures(set);
    untouched_bytes(set);
    many_targets(set);
    wrapping_pulses(set);
    layouts_and_levels(set);
    crosstalk_inputs(set);
    dmax_in_ranging(set);
    worst_cases(set);
}

}  // namespace tarnek::conformance::generator
