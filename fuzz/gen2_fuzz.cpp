// Fuzz target: the generation-2 algorithm and its steps, the rate and range steps and the sigma estimators.
#include "fuzz/fuzz_input.h"
#include "tarnek/tarnek_driver.h"

using namespace tarnek::fuzz;

namespace {

using Hist = TARNEK_histogram_bin_data;

// Runs the whole algorithm with working records and results that already hold input bytes, so a
// step that relies on cleared memory meets arbitrary contents. Those records may change; the
// configuration and both histograms may not.
void algorithm(FuzzInput &in)
{
    Record<TARNEK_post_process_config> config(in);
    Record<Hist> hist(in);
    Record<Hist> xtalk(in);
    Record<TARNEK_window_sums> sums_1(in);
    Record<TARNEK_window_sums> sums_2(in);
    Record<TARNEK_window_sums> sums_3(in);
    Record<TARNEK_gen2_candidates> candidates(in);
    Record<TARNEK_range_results> results(in);
    const auto config_before = unchanged(config);
    const auto hist_before = unchanged(hist);
    const auto xtalk_before = unchanged(xtalk);
    keep(TARNEK_FCTN_00003(config.get(), hist.get(), xtalk.get(), sums_1.get(), sums_2.get(), sums_3.get(),
                            candidates.get(), results.get()));
    // The checks come after the result is kept and while the records still exist, since a snapshot
    // compares against the record's own memory.
    config_before.check();
    hist_before.check();
    xtalk_before.check();
}

void window_sums(FuzzInput &in)
{
    // The half width is passed on without a limit, so values up to 255, far wider than the
    // fixtures' 1 and 2, reach the call.
    const auto half_width = in.scalar<uint8_t>();
    Record<Hist> hist(in);
    Record<TARNEK_window_sums> sums(in);
    const auto hist_before = unchanged(hist);
    TARNEK_FCTN_00005(half_width, hist.get(), sums.get());
    hist_before.check();
}

// The candidate steps that read window sums and write the candidates.
void candidate_steps(FuzzInput &in)
{
    // The records are filled before the choice is made, so the four steps share one input layout.
    const auto which = in.scalar<uint8_t>() % 4;
    const auto sigma = in.scalar<int32_t>();
    Record<TARNEK_window_sums> sums(in);
    Record<TARNEK_window_sums> xtalk_sums(in);
    Record<TARNEK_gen2_candidates> candidates(in);
    const auto sums_before = unchanged(sums);
    const auto xtalk_before = unchanged(xtalk_sums);
    switch (which) {
    case 0: TARNEK_FCTN_00006(sigma, sums.get(), candidates.get()); break;
    case 1: TARNEK_FCTN_00007(sums.get(), candidates.get()); break;
    // This step gets the low byte of sigma: 0x00000150 arrives as 0x50, or 80. Case 0 receives the
    // full signed value.
    case 2: TARNEK_FCTN_00008(static_cast<uint8_t>(sigma), sums.get(), xtalk_sums.get(), candidates.get()); break;
    // A null second argument covers the call without crosstalk sums. xtalk_sums is still read and
    // compared, but goes to case 2 alone.
    default: TARNEK_FCTN_00009(sums.get(), nullptr, candidates.get()); break;
    }
    sums_before.check();
    xtalk_before.check();
}

void report(FuzzInput &in)
{
    const auto min_signal = in.scalar<int32_t>();
    const auto max_sigma = in.scalar<uint16_t>();
    Record<Hist> hist(in);
    Record<TARNEK_window_sums> sums(in);
    Record<TARNEK_gen2_candidates> candidates(in);
    Record<TARNEK_range_results> results(in);
    // The snapshots leave out results, the one record that this step may write.
    const auto hist_before = unchanged(hist);
    const auto sums_before = unchanged(sums);
    const auto candidates_before = unchanged(candidates);
    TARNEK_FCTN_00010(min_signal, max_sigma, hist.get(), sums.get(), candidates.get(), results.get());
    hist_before.check();
    sums_before.check();
    candidates_before.check();
}

void interpolated_phase(FuzzInput &in)
{
    const bool second = in.scalar<uint8_t>() & 1u;
    const auto bin = in.scalar<uint8_t>();
    int32_t v[7];
    // The loop draws the values in index order. Seven reads written inside the call would have no
    // fixed order, and the digest could then differ between compilers.
    for (int32_t &x : v) {
        x = in.scalar<int32_t>();
    }
    const auto period = in.scalar<uint8_t>();
    Record<uint32_t> phase(in);
    // One pointer serves both functions, which must keep the same signature; a change to one of
    // them alone stops this line from compiling.
    auto *fn = second ? TARNEK_FCTN_00036 : TARNEK_FCTN_00015;
    keep(fn(bin, v[0], v[1], v[2], v[3], v[4], v[5], v[6], period, phase.get()));
}

void rate_and_range(FuzzInput &in)
{
    const auto pulse_width = in.scalar<uint16_t>();
    const auto freq = in.scalar<uint16_t>();
    const auto periods = in.scalar<uint32_t>();
    const auto spads = in.scalar<uint16_t>();
    const auto gain = in.scalar<uint16_t>();
    const auto offset = in.scalar<int16_t>();
    Record<TARNEK_range_data> entry(in);
    keep(TARNEK_FCTN_00011(pulse_width, freq, periods, spads, entry.get()));
    // Works on the entry just as the rate step left it. The first call's result goes into the
    // digest but does not decide whether this step runs.
    TARNEK_FCTN_00012(gain, offset, entry.get());
}

void window_sigma(FuzzInput &in)
{
    const auto bin = in.scalar<uint8_t>();
    const auto half_width = in.scalar<uint8_t>();
    Record<Hist> hist(in);
    // Each output has its own four-byte block, so a write past one of them cannot land unnoticed
    // in the next.
    Record<int32_t> lower(in);
    Record<int32_t> centre(in);
    Record<int32_t> upper(in);
    const auto hist_before = unchanged(hist);
    TARNEK_FCTN_00013(bin, half_width, hist.get(), lower.get(), centre.get(), upper.get());
    hist_before.check();
}

void sigma_estimators(FuzzInput &in)
{
    // The nine values, the frequency and both records are read for each of the six choices, even
    // where a case uses few of them. An input therefore keeps its meaning when this byte changes.
    const auto which = in.scalar<uint8_t>() % 6;
    const auto ref = in.scalar<uint8_t>();
    int32_t v[9];
    for (int32_t &x : v) {
        x = in.scalar<int32_t>();
    }
    const auto freq = in.scalar<uint16_t>();
    Record<uint16_t> sigma(in);
    Record<TARNEK_range_data> entry(in);
    // The bin numbers are the low bytes of the first two values, so they take no extra input and
    // can lie anywhere from 0 to 255.
    const auto b1 = static_cast<uint8_t>(v[0]);
    const auto b2 = static_cast<uint8_t>(v[1]);
    switch (which) {
    case 0: keep(TARNEK_FCTN_00014(ref, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], freq, sigma.get())); break;
    case 1: keep(TARNEK_FCTN_00045(ref, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], freq, sigma.get())); break;
    case 2: keep(TARNEK_FCTN_00042(ref, b1, b2, entry.get())); break;
    case 3: keep(TARNEK_FCTN_00044(ref, b1, b2, entry.get())); break;
    case 4: keep(TARNEK_FCTN_00043(static_cast<uint32_t>(v[0]), static_cast<uint32_t>(v[1]))); break;
    default:
        // Joins two values into a 64-bit argument, v[0] as the high half. The casts to uint32_t
        // prevent sign extension: with v[0] = 1 and v[1] = -1 the result is 0x1FFFFFFFF, whereas
        // an extended -1 would set the high half to ones as well.
        keep(TARNEK_FCTN_00046((static_cast<uint64_t>(static_cast<uint32_t>(v[0])) << 32) | static_cast<uint32_t>(v[1]),
                                static_cast<uint32_t>(v[2])));
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    // Eight divides 256 evenly, so each entry point is picked by 32 of the possible first bytes;
    // 15, for example, gives 7 and the sigma estimators.
    switch (pick(in, 8)) {
    case 0: algorithm(in); break;
    case 1: window_sums(in); break;
    case 2: candidate_steps(in); break;
    case 3: report(in); break;
    case 4: interpolated_phase(in); break;
    case 5: rate_and_range(in); break;
    case 6: window_sigma(in); break;
    default: sigma_estimators(in); break;
    }
    return 0;
}
