// Fuzz target: the generation-3 and generation-4 algorithms and every pulse step they are built from.
#include <cstddef>

#include "fuzz/fuzz_input.h"
#include "tarnek/tarnek_driver.h"

using namespace tarnek::fuzz;

namespace {

using Hist = TARNEK_histogram_bin_data;
using Work = TARNEK_pulse_work_data;

// The order of the Record declarations is the layout of the input, and write_seeds.cpp writes the
// gen3 and gen4 seeds in the same order, so moving a declaration here means moving it there. The
// window record is taken from the input for generation 3 too, although only generation 4 receives
// it; one layout then serves both. Work, windows, dmax_work and results are outputs and are not
// compared afterwards.
void algorithm(FuzzInput &in, bool gen4)
{
    Record<TARNEK_dmax_calibration_data> dmax_cal(in);
    Record<TARNEK_dmax_config> dmax_cfg(in);
    Record<TARNEK_post_process_config> config(in);
    Record<Hist> hist(in);
    Record<Hist> xtalk(in);
    Record<Work> work(in);
    Record<TARNEK_bin_window_data> windows(in);
    Record<TARNEK_dmax_work> dmax_work(in);
    Record<TARNEK_range_results> results(in);
    // The snapshots must be taken before the call. The calibration and both configurations go in
    // through non-const pointers, so the compiler would not stop a write to them; these checks do.
    const auto cal_before = unchanged(dmax_cal);
    // The algorithms copy the signal threshold sigma into byte 1 of the DMAX configuration.
    const UnchangedExcept cfg_before(dmax_cfg.get(), sizeof(TARNEK_dmax_config),
                                     {offsetof(TARNEK_dmax_config, signal_threshold_sigma)});
    const auto config_before = unchanged(config);
    const auto hist_before = unchanged(hist);
    const auto xtalk_before = unchanged(xtalk);
    if (gen4) {
        keep(TARNEK_FCTN_00033(dmax_cal.get(), dmax_cfg.get(), config.get(), hist.get(), xtalk.get(), work.get(),
                                windows.get(), dmax_work.get(), results.get()));
    } else {
        keep(TARNEK_FCTN_00017(dmax_cal.get(), dmax_cfg.get(), config.get(), hist.get(), xtalk.get(), work.get(),
                                dmax_work.get(), results.get()));
    }
    cal_before.check();
    cfg_before.check();
    config_before.check();
    hist_before.check();
    xtalk_before.check();
}

// Detection: thresholds from the working record's own histograms (as the algorithms call it), then the
// three detection passes.
void detection(FuzzInput &in)
{
    const auto gain = in.scalar<uint16_t>();
    const auto sigma = in.scalar<uint8_t>();
    const auto min_threshold = in.scalar<int32_t>();
    const auto xtalk_on = in.scalar<uint8_t>();
    const auto steps = in.scalar<uint8_t>();
    Record<Work> work(in);
    Work *w = work.get();
    // The two histograms lie inside the record that the call also writes, so there is no separate
    // input to compare afterwards.
    keep(TARNEK_FCTN_00018(gain, sigma, min_threshold, xtalk_on, &w->hist, &w->xtalk_hist, w));
    // Each low bit of steps switches one step on, in the order in which the steps build on each
    // other: start bin, numbering of the runs, boundaries. A step that is left out leaves its
    // fields as they were, so the next one works on arbitrary values: steps = 5 runs 00019 and
    // 00021 without the numbering in between. The returned statuses do not stop the sequence
    // either.
    if (steps & 1u) {
        keep(TARNEK_FCTN_00019(w));
    }
    if (steps & 2u) {
        keep(TARNEK_FCTN_00020(w));
    }
    if (steps & 4u) {
        keep(TARNEK_FCTN_00021(w));
    }
    // Initialisation comes last, so it runs on a record the earlier steps have already changed.
    if (steps & 8u) {
        TARNEK_FCTN_00016(w);
    }
}

// Thresholds from separate histograms, which must stay as they were.
void thresholds(FuzzInput &in)
{
    const auto gain = in.scalar<uint16_t>();
    const auto sigma = in.scalar<uint8_t>();
    const auto min_threshold = in.scalar<int32_t>();
    const auto xtalk_on = in.scalar<uint8_t>();
    Record<Hist> hist(in);
    Record<Hist> xtalk(in);
    Record<Work> work(in);
    // Unlike in detection(), the histograms are objects of their own here, so a stray write to
    // them can be told apart from the intended writes to work.
    const auto hist_before = unchanged(hist);
    const auto xtalk_before = unchanged(xtalk);
    keep(TARNEK_FCTN_00018(gain, sigma, min_threshold, xtalk_on, hist.get(), xtalk.get(), work.get()));
    hist_before.check();
    xtalk_before.check();
}

// The per-pulse steps with an arbitrary pulse index, on a histogram of the working record or a separate one.
void pulse_steps(FuzzInput &in)
{
    // The remainder gives 0 to 8: 0 to 7 have a case of their own and 8 falls to default. A byte
    // of 17 gives 8, and 255 gives 3.
    const auto which = in.scalar<uint8_t>() % 9;
    // The index is not limited to the eight pulses that the numbering step can produce, so values
    // up to 255 reach the steps.
    const auto i = in.scalar<uint8_t>();
    const auto separate = in.scalar<uint8_t>() & 1u;
    const auto value = in.scalar<int32_t>();
    // All four records are read whichever step is picked, so the same input bytes fill the same
    // record in each case.
    Record<Work> work(in);
    Record<Hist> own(in);
    Record<Hist> dst(in);
    Record<TARNEK_bin_window_data> windows(in);
    Work *w = work.get();
    // With separate unset, the step reads a histogram inside the work record that it is also given
    // to write.
    const Hist *hist = separate ? own.get() : &w->hist;
    const auto own_before = unchanged(own);
    switch (which) {
    case 0: keep(TARNEK_FCTN_00022(i, hist, w)); break;
    // Without separate, source and destination are two different histograms of the same work
    // record, so they still do not overlap.
    case 1: keep(TARNEK_FCTN_00023(i, hist, w, value, separate ? dst.get() : &w->pulse_ambient_hist)); break;
    // The fallback here and in case 4 is the pulse-only histogram, which is where case 1 puts its
    // copy, and not w->hist.
    case 2: keep(TARNEK_FCTN_00024(i, separate ? hist : &w->pulse_ambient_hist, w)); break;
    // The cast keeps the low 16 bits, so a value of -1 becomes a min_step of 65535; case 6 keeps
    // the low 8 bits in the same way, giving 255.
    case 3: keep(TARNEK_FCTN_00025(i, static_cast<uint16_t>(value), w)); break;
    case 4: keep(TARNEK_FCTN_00034(i, separate ? hist : &w->pulse_ambient_hist, w, windows.get())); break;
    // The null pointer stands in the place of the argument that the function does not read.
    case 5: keep(TARNEK_FCTN_00035(i, nullptr, windows.get(), w)); break;
    case 6: keep(TARNEK_FCTN_00027(i, static_cast<uint8_t>(value), hist, w)); break;
    // Here i is the sort order and not a pulse index: 2 orders by signal events, other values by
    // peak phase.
    case 7: keep(TARNEK_FCTN_00028(i, w)); break;
    default: TARNEK_FCTN_00032(windows.get()); break;
    }
    // This holds for each case, also when own was not passed to the step.
    own_before.check();
}

// The scalars reach the function unrestricted, so peak_bin may lie beyond period and half_width
// may exceed it. The three histograms are inputs and must survive; out is the one object the call
// may write.
void pulse_sigma(FuzzInput &in)
{
    const auto peak_bin = in.scalar<uint8_t>();
    const auto sigma_ref = in.scalar<uint8_t>();
    const auto period = in.scalar<uint8_t>();
    const auto half_width = in.scalar<uint8_t>();
    const auto xtalk_on = in.scalar<uint8_t>();
    Record<Hist> ambient(in);
    Record<Hist> signal(in);
    Record<Hist> xtalk(in);
    Record<uint16_t> out(in);
    const auto ambient_before = unchanged(ambient);
    const auto signal_before = unchanged(signal);
    const auto xtalk_before = unchanged(xtalk);
    keep(TARNEK_FCTN_00026(peak_bin, sigma_ref, period, half_width, xtalk_on, ambient.get(), signal.get(),
                            xtalk.get(), out.get()));
    ambient_before.check();
    signal_before.check();
    xtalk_before.check();
}

// Both helpers share one input layout, with the low bit of the first byte choosing between them.
// The centroid helper ignores bin, and the crossing helper ignores clip and hist.
void phase_helpers(FuzzInput &in)
{
    const bool bounds = in.scalar<uint8_t>() & 1u;
    const auto a = in.scalar<int32_t>();
    const auto b = in.scalar<int32_t>();
    const auto bin = in.scalar<uint8_t>();
    const auto period = in.scalar<uint8_t>();
    const auto clip = in.scalar<uint8_t>();
    Record<Hist> hist(in);
    Record<uint32_t> out(in);
    const auto hist_before = unchanged(hist);
    if (bounds) {
        // The positions are cut to 16 bits and may turn out negative or reversed: a = 70000
        // arrives as 4464, and a = 40000 as -25536.
        keep(TARNEK_FCTN_00030(static_cast<int16_t>(a), static_cast<int16_t>(b), period, clip, hist.get(), out.get()));
    } else {
        keep(TARNEK_FCTN_00031(bin, a, b, period, out.get()));
    }
    hist_before.check();
}

// The entry starts out with input bytes instead of zeros, so the function meets whatever an
// earlier use could have left in it. The histogram and the pulse are inputs and are compared after
// the call.
void target_entry(FuzzInput &in)
{
    const auto index = in.scalar<uint8_t>();
    const auto min_margin = in.scalar<uint8_t>();
    const auto max_margin = in.scalar<uint8_t>();
    const auto max_sigma = in.scalar<uint16_t>();
    Record<Hist> hist(in);
    Record<TARNEK_pulse_data> pulse(in);
    Record<TARNEK_range_data> entry(in);
    const auto hist_before = unchanged(hist);
    const auto pulse_before = unchanged(pulse);
    TARNEK_FCTN_00029(index, min_margin, max_margin, max_sigma, hist.get(), pulse.get(), entry.get());
    hist_before.check();
    pulse_before.check();
}

}  // namespace

// The case numbers are part of the seed format: the gen34 seeds use 0 for generation 3 and 1 for
// generation 4. Renumbering the cases would send those seeds to another function.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    switch (pick(in, 8)) {
    case 0: algorithm(in, false); break;
    case 1: algorithm(in, true); break;
    case 2: detection(in); break;
    case 3: thresholds(in); break;
    case 4: pulse_steps(in); break;
    case 5: pulse_sigma(in); break;
    case 6: phase_helpers(in); break;
    default: target_entry(in); break;
    }
    return 0;
}
