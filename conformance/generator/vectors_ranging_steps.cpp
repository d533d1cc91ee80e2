// Vectors of the ranging steps, called one by one: the working records they take come from a run of
// the generation over the fixtures' histogram, so that each step sees what it sees inside the run; the
// edges are the ones each step has of its own (the rounding of its sums, its zero divisors, its
// limits).
#include <cstring>

#include "conformance/generator/scenes.h"
#include "conformance/generator/vectors.h"
#include "kernel_double/fixtures.h"

namespace tarnek::conformance::generator {

namespace {

using Work = TARNEK_pulse_work_data;
using Windows = TARNEK_bin_window_data;
using Sums = TARNEK_window_sums;
using Candidates = TARNEK_gen2_candidates;
using Entry = TARNEK_range_data;

// The working records that a generation-3 or generation-4 run leaves, two targets in the histogram.
struct PulseRun {
    Work work;
    Windows windows;
    TARNEK_range_results results;
};

// Calls the generation's own entry, because the driver's arguments hold no working records and the
// step vectors need them as inputs. Compensation is off and the crosstalk histogram is zero. Only
// the generation 4 entry takes the windows; after a generation 3 run they are still zero.
PulseRun pulse_run(bool gen4)
{
    HistProcessCall c = hist_process_call(gen4 ? 4 : 3, false, two_targets());
    PulseRun run{zeroed<Work>(), zeroed<Windows>(), zeroed<TARNEK_range_results>()};
    TARNEK_dmax_work dmax = zeroed<TARNEK_dmax_work>();
    const Hist xtalk = zeroed<Hist>();
    if (gen4) {
        TARNEK_FCTN_00033(&c.dmax_cal, &c.dmax_cfg, &c.config, &c.hist, &xtalk, &run.work, &run.windows, &dmax,
                          &run.results);
    } else {
        TARNEK_FCTN_00017(&c.dmax_cal, &c.dmax_cfg, &c.config, &c.hist, &xtalk, &run.work, &dmax, &run.results);
    }
    return run;
}

// Generation 2's window sums and candidates after a run over two targets.
struct Gen2Run {
    Hist hist;
    Sums detect;
    Sums range;
    Sums xtalk;
    Candidates candidates;
};

Gen2Run gen2_run()
{
    const Hist h = two_targets();
    HistProcessCall c = hist_process_call(2, false, h);
    Gen2Run run{h, zeroed<Sums>(), zeroed<Sums>(), zeroed<Sums>(), zeroed<Candidates>()};
    TARNEK_range_results results = zeroed<TARNEK_range_results>();
    const Hist xtalk = zeroed<Hist>();
    TARNEK_FCTN_00003(&c.config, &c.hist, &xtalk, &run.detect, &run.range, &run.xtalk, &run.candidates, &results);
    // The run's prepared copy is private; the same preparation on the histogram gives what it saw.
    TARNEK_hist_calc_zero_distance_phase(&run.hist);
    // The ambient is estimated from the ambient bins, so this has to happen before they are
    // removed. If the run's own preparation changes, these three calls must change with it, or the
    // histogram no longer matches the sums and candidates beside it.
    TARNEK_hist_estimate_ambient_from_ambient_bins(&run.hist);
    TARNEK_hist_remove_ambient_bins(&run.hist);
    return run;
}

void generation_2_steps(SetBuilder &set)
{
    const Gen2Run run = gen2_run();
    // Args are chained in the order of the step's parameters, and a record that the step writes is
    // passed as well, zeroed here. Half width 2 sums 5 bins a window, half width 0 a single bin.
    set.call("TARNEK_FCTN_00005", "window sums of half width 2 over two targets, cyclic at the bin count",
             Args().u8(2).rec(run.hist).rec(zeroed<Sums>()));
    set.call("TARNEK_FCTN_00005", "window sums of half width 0: the bins themselves",
             Args().u8(0).rec(run.hist).rec(zeroed<Sums>()));
    set.call("TARNEK_FCTN_00005", "half width 255 (beyond the documented 127): windows of 511 bins, sums wrap many times",
             Args().u8(255).rec(run.hist).rec(zeroed<Sums>()));
    // Sigma is given in sixteenths: 80 is five sigma, and the -64 below puts the threshold four
    // sigma under the ambient. That second vector starts from used candidates, so it also shows
    // what happens to old contents.
    set.call("TARNEK_FCTN_00006", "threshold of five sigma over the detection window sums",
             Args().i32(80).rec(run.detect).rec(zeroed<Candidates>()));
    set.call("TARNEK_FCTN_00006", "negative sigma: the threshold below the ambient",
             Args().i32(-64).rec(run.detect).rec(run.candidates));
    set.call("TARNEK_FCTN_00007", "peak shapes of two targets: the first of adjacent peak bins survives",
             Args().rec(run.range).rec(run.candidates));
    Sums one_bin = run.range;
    one_bin.bin_count = 1;
    one_bin.first_bin = 0;
    // Equal, positive excess on both sides makes bin 0 a peak. In a record of one bin the cyclic
    // neighbour of bin 0 is bin 0, so the step that clears the neighbour of a peak clears the peak
    // itself, and the shape must read 0.
    one_bin.lower_excess[0] = 5;
    one_bin.upper_excess[0] = 5;
    expect(set.call("TARNEK_FCTN_00007", "one bin: a peak bin is its own neighbour and clears itself",
                    Args().rec(one_bin).rec(run.candidates))
                   .record<Candidates>("candidates")
                   .peak_shape[0] == 0,
           "one bin clears itself");
    set.call("TARNEK_FCTN_00008", "sigma of every candidate bin, without crosstalk",
             Args().u8(2).rec(run.range).rec(run.xtalk).rec(run.candidates));
    // Centre sums equal to the ambient leave a signal of 0, from which neither a sigma nor a phase
    // can be had. Every bin is marked as a candidate below, not just those the run found, so the
    // vectors cover the dropping of each bin. The phase step further down uses the same two
    // records.
    Sums flat = run.range;
    for (int i = 0; i < TARNEK_HIST_BINS; ++i) {
        flat.centre[i] = flat.ambient_per_bin;
    }
    Candidates all = run.candidates;
    std::memset(all.candidate, 1, sizeof all.candidate);
    set.call("TARNEK_FCTN_00008", "centres at the ambient level: no sigma, candidates dropped",
             Args().u8(2).rec(flat).rec(run.xtalk).rec(all));
    set.call("TARNEK_FCTN_00009", "interpolated phases of the candidate bins", Args().rec(run.range).rec(run.candidates));
    set.call("TARNEK_FCTN_00009", "centres at the ambient level: phase 0, candidates dropped",
             Args().rec(flat).rec(all));
    set.call("TARNEK_FCTN_00010", "results of two candidates", Args().i32(100).u16(2000).rec(run.hist).rec(run.range)
                                                                  .rec(run.candidates).rec(zeroed<TARNEK_range_results>()));
    Candidates six = run.candidates;
    std::memset(six.candidate, 0, sizeof six.candidate);
    for (int k = 0; k < 6; ++k) {
        // The candidates sit at bins 2, 5, 8, 11, 14 and 17 with the distinct sigmas 300 to 305;
        // bin 5 is then given 0xFFFF, the value for no sigma. Four entries cannot take them all,
        // and the lowest bins win.
        six.candidate[2 + 3 * k] = 1;
        six.candidate_sigma[2 + 3 * k] = static_cast<uint16_t>(300 + k);
    }
    six.candidate_sigma[5] = 0xFFFF;
    set.call("TARNEK_FCTN_00010", "six candidates, one without sigma: four entries, the lowest bins",
             Args().i32(-2147483647 - 1).u16(0xFFFF).rec(run.hist).rec(run.range).rec(six)
                 .rec(zeroed<TARNEK_range_results>()));
    // The nearer target's signal as the minimum: it is not reported, the stronger one is.
    TARNEK_range_results both = zeroed<TARNEK_range_results>();
    // Called directly, with the lowest possible minimum, to learn the two signals without
    // recording a vector. The nearer target's signal then becomes the minimum: because the
    // comparison is strict, the target that just equals it is left out and the stronger one moves
    // up to entry 0.
    TARNEK_FCTN_00010(-2147483647 - 1, 0xFFFF, &run.hist, &run.range, &run.candidates, &both);
    expect(both.entry_count == 2, "generation 2 finds both targets");
    const int32_t nearer = both.entries[0].signal_events;
    const auto one = set.call("TARNEK_FCTN_00010", "signal equal to min_signal_events is not reported",
                              Args().i32(nearer).u16(2000).rec(run.hist).rec(run.range).rec(run.candidates)
                                  .rec(zeroed<TARNEK_range_results>()))
                         .record<TARNEK_range_results>("results");
    expect(one.entry_count == 1 && one.entries[0].signal_events > nearer, "the equal signal is not reported");

    // A fill value for output parameters: if a step returns without writing its output, the
    // pattern survives and the vector shows it. The functions below use the same idea, in other
    // widths too.
    const uint32_t unset = 0xEEEEEEEE;
    for (const char *name : {"TARNEK_FCTN_00015", "TARNEK_FCTN_00036"}) {
        set.call(name, "a peak a third of a bin after the centre",
                 Args().u8(9).i32(400).i32(1500).i32(700).i32(0).i32(50).i32(0).i32(0).u8(10).u32(unset));
    }
    // The divisor is the centre less its two offsets, 1500 - 1000 - 500 = 0, hence the -15 with
    // 0xFFFF as the phase.
    set.call("TARNEK_FCTN_00015", "centre offsets summing to the centre: -15 and 0xFFFF",
             Args().u8(9).i32(400).i32(1500).i32(700).i32(0).i32(1000).i32(0).i32(500).u8(10).u32(unset));
    // Clamping comes first and the reduction second: at 2048 phase units a bin a period of 20 bins
    // is 40960, so 65535 ends at 24575. Reducing the unclamped value would in general give another
    // phase.
    set.call("TARNEK_FCTN_00015", "a phase past 65535 is clamped, then reduced by the period",
             Args().u8(31).i32(0).i32(10).i32(2000000).i32(0).i32(0).i32(0).i32(0).u8(20).u32(unset));
    set.call("TARNEK_FCTN_00015", "a negative phase is clamped to 0; period 0 leaves it",
             Args().u8(0).i32(2000000).i32(10).i32(0).i32(-7).i32(3).i32(9).i32(1).u8(0).u32(unset));
}

void rate_range_and_sigma(SetBuilder &set)
{
    const PulseRun run = pulse_run(false);
    Entry entry = run.results.entries[0];
    const Hist h = run.work.hist;
    set.call("TARNEK_FCTN_00011", "rates of a reported target",
             Args().u16(h.pulse_width).u16(h.oscillator_frequency).u32(h.periods_elapsed).u16(h.spad_count).rec(entry));
    set.call("TARNEK_FCTN_00011", "zero periods: the four copied fields, then -15",
             Args().u16(48).u16(h.oscillator_frequency).u32(0).u16(h.spad_count).rec(entry));
    Entry odd = entry;
    odd.window_bins = 0;
    odd.signal_events = -300;
    set.call("TARNEK_FCTN_00011", "window of 0 bins and negative signal: clamped counts, signal rates 0",
             Args().u16(48).u16(h.oscillator_frequency).u32(100).u16(0).rec(odd));
    set.call("TARNEK_FCTN_00012", "ranges of the three phases with gain and offset",
             Args().u16(2100).i16(-35).rec(entry));
    Entry no_frequency = entry;
    no_frequency.oscillator_frequency = 0;
    set.call("TARNEK_FCTN_00012", "zero frequency: every range is offset times gain", Args().u16(2048).i16(-300)
                                                                                         .rec(no_frequency));

    const int32_t unset = static_cast<int32_t>(0xEEEEEEEE);
    set.call("TARNEK_FCTN_00013", "half width 0: no side sums",
             Args().u8(10).u8(0).rec(h).i32(unset).i32(unset).i32(unset));
    Hist full = fixtures::measured_histogram();
    set.call("TARNEK_FCTN_00013", "bin 0, half width 2, 24 bins: the lower sum wraps to bins 22 and 23",
             Args().u8(0).u8(2).rec(full).i32(unset).i32(unset).i32(unset));

    const uint16_t sigma_unset = 0xEEEE;
    for (const char *name : {"TARNEK_FCTN_00014", "TARNEK_FCTN_00045"}) {
        set.call(name, "sigma of the fixtures' target window",
                 Args().u8(2).i32(900).i32(1550).i32(940).i32(850).i32(890).i32(3).i32(1).i32(1).i32(50)
                     .u16(48288).u16(sigma_unset));
        // The last signed argument is the ambient level. A centre of 50 equals it, so the signal
        // is 0; in the next vector it is the frequency that is 0. Both cases must report the error
        // and still write 0xFFFF over the fill value.
        set.call(name, "centre at the ambient level: -15 and 0xFFFF",
                 Args().u8(2).i32(900).i32(50).i32(940).i32(850).i32(890).i32(0).i32(0).i32(0).i32(50).u16(48288)
                     .u16(sigma_unset));
        set.call(name, "zero frequency: -15 and 0xFFFF",
                 Args().u8(2).i32(900).i32(1550).i32(940).i32(850).i32(890).i32(0).i32(0).i32(0).i32(50).u16(0)
                     .u16(sigma_unset));
        set.call(name, "largest sums: every limit and the divide-first branches",
                 Args().u8(255).i32(-1).i32(1).i32(0).i32(-1).i32(-1).i32(-1).i32(-1).i32(-1).i32(0).u16(1)
                     .u16(sigma_unset));
    }
    expect(set.call("TARNEK_FCTN_00014", "equal side sums, no signal or crosstalk sides, reference 1: sigma 128",
                    Args().u8(1).i32(500).i32(1500).i32(500).i32(0).i32(0).i32(0).i32(0).i32(0).i32(50).u16(48288)
                        .u16(sigma_unset))
                   .record<uint16_t>("sigma_out") == 128,
           "sigma 128");

    set.call("TARNEK_FCTN_00042", "sigma from the peak rate of a reported target", Args().u8(12).u8(40).u8(3).rec(entry));
    Entry no_signal = entry;
    no_signal.signal_events = 0;
    set.call("TARNEK_FCTN_00042", "no signal events: 0xFFFF", Args().u8(12).u8(40).u8(3).rec(no_signal));
    Entry faint = entry;
    faint.peak_signal_rate = 1;
    faint.signal_events = 1;
    set.call("TARNEK_FCTN_00042", "rate 1: the rate term past 65535, the quotient past 65535",
             Args().u8(255).u8(255).u8(255).rec(faint));
    // 12 x 2^30 is 3 x 2^32, whose low 32 bits are all 0, so a very large signal ends up in the
    // same case as no signal.
    Entry wrapped = entry;
    wrapped.signal_events = 0x40000000;
    set.call("TARNEK_FCTN_00042", "12 x 2^30 signal events wrap to 0: 0xFFFF", Args().u8(12).u8(40).u8(3).rec(wrapped));
    Entry zero_rate = entry;
    zero_rate.peak_signal_rate = 0;
    set.call("TARNEK_FCTN_00042", "peak rate 0: 0xFFFF", Args().u8(12).u8(40).u8(3).rec(zero_rate));
    set.call("TARNEK_FCTN_00044", "sigma from the ambient rate of a reported target", Args().u8(5).u8(2).u8(3).rec(entry));
    set.call("TARNEK_FCTN_00044", "negative signal events: 0xFFFF", Args().u8(5).u8(2).u8(3).rec(odd));
    Entry no_rate = entry;
    no_rate.peak_signal_rate = 0;
    set.call("TARNEK_FCTN_00044", "peak rate 0: 0xFFFF", Args().u8(5).u8(2).u8(3).rec(no_rate));
    set.call("TARNEK_FCTN_00044", "rate 1, one event: the 64-bit product and the 32-bit sum wrap",
             Args().u8(255).u8(255).u8(255).rec(faint));

    const uint32_t roots[][2] = {{3, 4}, {65536, 0}, {65535, 65535}};
    const char *root_names[] = {"3 and 4: 5", "65536 and 0: 65535", "65535 and 65535: the 32-bit sum wraps"};
    // 65536 squared is 2^32 and does not fit in 32 bits; the step answers 65535. For the last pair
    // 2 x 65535 x 65535 = 8589672450 wraps to 4294705154. The u suffixes make the expected value
    // wrap in the same way, where signed arithmetic would overflow.
    const uint32_t root_results[] = {5, 65535, TARNEK_isqrt(2u * 65535u * 65535u)};
    for (int k = 0; k < 3; ++k) {
        expect(set.call("TARNEK_FCTN_00043", root_names[k], Args().u32(roots[k][0]).u32(roots[k][1]))
                       .unsigned_result() == root_results[k],
               root_names[k]);
    }
    const struct {
        uint64_t value;
        uint32_t width;
        // The expected bit position. It is a worked number where the width is a power of two; for
        // a width of 24, whose halves are not exact down to 1, the function's own answer is used.
        uint32_t bit;
        const char *what;
    } bits[] = {{1, 64, 0, "1 of 64 bits: 0"},
                {uint64_t{1} << 40, 64, 40, "2^40 of 64 bits: 40"},
                {0xFFFFFFFF, 32, 31, "0xFFFFFFFF of 32 bits: 31"},
                {255, 64, 7, "255 of 64 bits: 7"},
                {0xFFFFFF, 24, TARNEK_FCTN_00046(0xFFFFFF, 24), "a width of 24 halves to 12, 6, 3, 1"}};
    for (const auto &b : bits) {
        expect(set.call("TARNEK_FCTN_00046", b.what, Args().u64(b.value).u32(b.width)).unsigned_result() == b.bit,
               b.what);
    }
}

// The pulse steps on the working record of a run, each with pulse 0 (the nearer target).
void pulse_steps(SetBuilder &set)
{
    const PulseRun g3 = pulse_run(false);
    const PulseRun g4 = pulse_run(true);
    const Work &w = g3.work;
    const uint32_t unset = 0xEEEEEEEE;
    set.call("TARNEK_FCTN_00016", "initialises a used working record", Args().rec(w));
    set.call("TARNEK_FCTN_00032", "initialises a used three-window record", Args().rec(g4.windows));
    set.call("TARNEK_FCTN_00022", "event sums over the window of pulse 0", Args().u8(0).rec(w.hist).rec(w));
    // A pulse that never saw a falling edge keeps end_bin 0 below its start: no sums, no filter, no peak.
    Work open = w;
    open.pulses[0].start_bin = 5;
    open.pulses[0].end_bin = 0;
    set.call("TARNEK_FCTN_00022", "a pulse without a falling edge: sums 0", Args().u8(0).rec(w.hist).rec(open));
    set.call("TARNEK_FCTN_00024", "a pulse without a falling edge: no filter output",
             Args().u8(0).rec(w.pulse_ambient_hist).rec(open));
    set.call("TARNEK_FCTN_00025", "a pulse without a falling edge: no crossing", Args().u8(0).u16(4).rec(open));
    set.call("TARNEK_FCTN_00023", "the pulse-only copy with the ambient level outside pulse 1",
             Args().u8(1).rec(w.hist).rec(w).i32(w.hist.ambient_per_bin).rec(zeroed<Hist>()));
    set.call("TARNEK_FCTN_00024", "difference filter over pulse 0", Args().u8(0).rec(w.pulse_ambient_hist).rec(w));
    set.call("TARNEK_FCTN_00025", "zero crossing of pulse 0 above a step of 4", Args().u8(0).u16(4).rec(w));
    set.call("TARNEK_FCTN_00025", "a step no crossing exceeds: no peak", Args().u8(0).u16(0xFFFF).rec(w));
    // The crossing lies where the line from -100 to 300 passes zero: 100 / (100 + 300) = 0.25 of a
    // bin past position 5, and 5.25 x 2048 = 10752. That is below the period of 12 x 2048 = 24576,
    // so nothing is subtracted.
    expect(set.call("TARNEK_FCTN_00031", "(5, -100, 300, 12): 10752", Args().u8(5).i32(-100).i32(300).u8(12).u32(unset))
                   .record<uint32_t>("out") == 10752,
           "interpolated crossing");
    // Equal values have no slope to interpolate on, so the bin centre is used: 13.5 x 2048 =
    // 27648, and less the period of 24576 this leaves 3072.
    set.call("TARNEK_FCTN_00031", "equal current and following: the bin centre, reduced by the period",
             Args().u8(13).i32(7).i32(7).u8(12).u32(unset));
    set.call("TARNEK_FCTN_00031", "the largest values: the sum clamps at 65535, period 0",
             Args().u8(255).i32(-2147483647).i32(2147483647).u8(0).u32(unset));
    set.call("TARNEK_FCTN_00034", "three windows over pulse 0",
             Args().u8(0).rec(g4.work.pulse_ambient_hist).rec(g4.work).rec(g4.windows));
    set.call("TARNEK_FCTN_00035", "three-window peak of pulse 0", Args().u8(0).rec(g4.windows).rec(g4.work));
    Windows level = g4.windows;
    for (int i = 0; i < TARNEK_HIST_BINS; ++i) {
        level.centre[i] = g4.work.ambient_per_bin;
    }
    set.call("TARNEK_FCTN_00035", "peak bins at the ambient level: phase 65535", Args().u8(0).rec(level).rec(g4.work));
    Windows rising = g4.windows;
    const TARNEK_pulse_data &p4 = g4.work.pulses[0];
    for (uint32_t k = p4.start_bin; k <= p4.end_bin; ++k) {
        // A pulse window can run past the end of the period without being reduced, so the index is
        // taken modulo period_bins before use. An upper excess of 10 + k stays above 0 and differs
        // from bin to bin, which tells the last peak from the earlier ones.
        const uint32_t b = k % g4.work.period_bins;
        rising.lower_excess[b] = 0;
        rising.upper_excess[b] = static_cast<int32_t>(10 + k);
    }
    set.call("TARNEK_FCTN_00035", "lower excess 0 and upper excess above 0: every bin a peak, the last one wins",
             Args().u8(0).rec(rising).rec(g4.work));
    const TARNEK_pulse_data &p = w.pulses[0];
    set.call("TARNEK_FCTN_00026", "sigma of pulse 0 from its pulse-only histograms",
             Args().u8(p.peak_bin).u8(2).u8(w.period_bins).u8(p.filter_half_width).u8(0).rec(w.pulse_ambient_hist)
                 .rec(w.pulse_signal_hist).rec(w.pulse_xtalk_hist).u16(0xEEEE));
    // The run behind this record had a zero crosstalk histogram, so the measured histogram is
    // passed in the crosstalk position to give those terms something to sum. At bin 19 of 20 the
    // window runs over into the start of the period.
    set.call("TARNEK_FCTN_00026", "sigma with crosstalk on, a peak at the period end",
             Args().u8(19).u8(2).u8(w.period_bins).u8(3).u8(1).rec(w.pulse_ambient_hist).rec(w.pulse_signal_hist)
                 .rec(w.hist).u16(0xEEEE));
    set.call("TARNEK_FCTN_00027", "phase bounds of pulse 0", Args().u8(0).u8(1).rec(w.hist).rec(w));
    set.call("TARNEK_FCTN_00027", "phase bounds of pulse 1 without clipping", Args().u8(1).u8(0).rec(w.hist).rec(w));
    // Weights that put the leading edge's centroid after the trailing edge's: the bounds swap.
    Work crossed = w;
    TARNEK_pulse_data &c = crossed.pulses[0];
    c.start_bin = 2;
    c.end_bin = 6;
    c.peak_bin = 4;
    c.peak_phase = 4 * 2048 + 1024;
    Hist weights = zeroed<Hist>();
    weights.bin_count = 20;
    weights.bin_data[3] = 100;
    weights.bin_data[5] = 100;
    // A negative weight can push a centroid outside its own bins: 100 at bin 5 and -50 at bin 6
    // balance at (500 - 300) / 50 = 4. This is how the trailing edge can come out ahead of the
    // leading one, and the bounds are then exchanged to keep the lower one first.
    weights.bin_data[6] = -50;
    set.call("TARNEK_FCTN_00027", "edge centroids in the wrong order, unclipped: the bounds swap",
             Args().u8(0).u8(0).rec(weights).rec(crossed));
    set.call("TARNEK_FCTN_00030", "centroid of bins 4 to 8", Args().i16(4).i16(8).u8(20).u8(1).rec(w.hist).u32(unset));
    // Signed positions reach into the period before: -3 to -1 read bins 17 to 19 of 20 but keep
    // their negative position in the centroid, which is why the result may need the clip at 0.
    set.call("TARNEK_FCTN_00030", "centroid from the previous period: negative positions clipped to 0",
             Args().i16(-3).i16(1).u8(20).u8(1).rec(w.pulse_signal_hist).u32(unset));
    set.call("TARNEK_FCTN_00030", "no events above ambient: 65535",
             Args().i16(0).i16(3).u8(20).u8(0).rec(zeroed<Hist>()).u32(unset));
    set.call("TARNEK_FCTN_00028", "order 2: by signal events, largest first", Args().u8(2).rec(w));
    Work phases = w;
    const uint16_t order[] = {300, 100, 200, 100};
    phases.pulse_count = 4;
    for (int k = 0; k < 4; ++k) {
        phases.pulses[k].peak_phase = order[k];
        // The signal marks where each pulse started. Sorted by the phases 300, 100, 200, 100, the
        // signals must read 10, 30, 20, 0: the two pulses at phase 100 stay in their first order,
        // so an unstable sort could give a different record.
        phases.pulses[k].signal_events = 10 * k;
    }
    set.call("TARNEK_FCTN_00028", "order 0: by peak phase, equal keys keep their order", Args().u8(0).rec(phases));
    set.call("TARNEK_FCTN_00029", "entry of pulse 0 with its range status",
             Args().u8(0).u8(8).u8(200).u16(2000).rec(w.hist).rec(w.pulses[0]).rec(zeroed<Entry>()));
    TARNEK_pulse_data no_phase = w.pulses[0];
    no_phase.peak_phase = 0xFFFF;
    set.call("TARNEK_FCTN_00029", "peak phase 65535: outside the margins, range status 5",
             Args().u8(3).u8(8).u8(200).u16(2000).rec(w.hist).rec(no_phase).rec(zeroed<Entry>()));
}

// The detection steps on records built for them, after the worked examples.
void detection_steps(SetBuilder &set)
{
    Hist level = ambient_only();
    for (int32_t &bin : level.bin_data) {
        bin = 1000;
    }
    level.ambient_per_bin = 1000;
    level.bin_data[9] = 1200;
    // The threshold depends on how often a group was read, so one record mixes the repeat counts.
    // Bin 9, the one raised bin, lies in group 2 and keeps that group's count.
    level.group_repeats[1] = 4;
    level.group_repeats[3] = 0;
    Hist xtalk = zeroed<Hist>();
    xtalk.bin_count = 12;
    xtalk.bin_data[0] = 500;
    Work work = zeroed<Work>();
    TARNEK_FCTN_00016(&work);
    set.call("TARNEK_FCTN_00018", "ambient 1000: repeat counts 1, 4 and 0, a crosstalk bin of 500",
             Args().u16(4096).u8(80).i32(0).u8(1).rec(level).rec(xtalk).rec(work));
    set.call("TARNEK_FCTN_00018", "a minimum above every threshold",
             Args().u16(4096).u8(80).i32(5000).u8(0).rec(level).rec(xtalk).rec(work));
    set.call("TARNEK_FCTN_00018", "largest gain and sigma on a negative ambient",
             Args().u16(0xFFFF).u8(255).i32(-2147483647 - 1).u8(1).rec(ambient_only(-3000)).rec(xtalk).rec(work));

    // Flags of the two worked examples: periods 12 and 8.
    // `runs`: whether there are runs to number, so that the numbering and the records are worth a vector.
    const struct {
        uint8_t period;
        const char *flags;
        const char *what;
        bool runs;
    } examples[] = {{12, "001100010000", "period 12, runs at 2 and 3 and at 7", true},
                    {8, "10000011", "period 8, a run 6, 7, 0 across the end", true},
                    {20, "11111111111111111111", "every bin above threshold: no start, no pulse", false},
                    {20, "10101010101010101010", "ten runs: eight pulses", true},
                    {0, "1010", "period 0: no scan", false}};
    for (const auto &e : examples) {
        Work w = zeroed<Work>();
        TARNEK_FCTN_00016(&w);
        w.period_bins = e.period;
        w.bin_count = 24;
        // One character a bin, turned into 0 or 1. Flags past the end of the string keep the value
        // that the initialisation gave them, while bin_count is 24 in each example, so the scan
        // has to go by period_bins.
        for (int i = 0; e.flags[i] != '\0'; ++i) {
            w.detect_flags[i] = static_cast<uint8_t>(e.flags[i] - '0');
        }
        set.call("TARNEK_FCTN_00019", std::string("start bin: ") + e.what, Args().rec(w));
        // The vector above holds the record as it was before the step, and set.call leaves w
        // unchanged. The step is therefore run again directly on w, so that the next one starts
        // from its output. The numbering below follows the same pattern.
        TARNEK_FCTN_00019(&w);
        if (!e.runs) {
            continue;
        }
        set.call("TARNEK_FCTN_00020", std::string("pulse numbers: ") + e.what, Args().rec(w));
        TARNEK_FCTN_00020(&w);
        const Work recorded =
            set.call("TARNEK_FCTN_00021", std::string("pulse records: ") + e.what, Args().rec(w)).record<Work>("work");
        // The run covers bins 6, 7 and 0, the last counted on as 8. The record takes one bin more
        // on each side, 5 and 9, and end_bin stays unreduced, past the period of 8. The test on
        // e.period lets the other examples through, where these numbers do not apply.
        expect(e.period != 8 || (recorded.pulses[0].start_bin == 5 && recorded.pulses[0].end_bin == 9),
               "the run across the end of the period");
    }
}

}  // namespace

// Each of the four functions builds the records it needs, so a change to the inputs of one does
// not alter the vectors of another.
void add_ranging_step_vectors(SetBuilder &set)
{
    generation_2_steps(set);
    rate_range_and_sigma(set);
    pulse_steps(set);
    detection_steps(set);
}

}  // namespace tarnek::conformance::generator
