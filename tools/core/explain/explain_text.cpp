// An explained frame as text, step by step, and as JSON.
#include "tools/core/explain/explain_text.h"

#include <algorithm>
#include <cmath>

#include "tools/core/common/text.h"
#include "tools/core/process/result_text.h"

namespace tarnek::tool {
namespace {

// Renders a finished Explanation in two forms, a step-by-step text and a JSON object, without
// running a step or changing the explanation. explanation_text joins sections in processing order:
// limits, merge, each pass, results and true targets, where a pass branches into a candidate table
// for generation 2 or a pulse table for generations 3 and 4. explanation_json walks the same data
// and shares the fate names with the text. Both rely on indices agreeing across the record:
// entries, pulse numbers, and truth with its verdicts and scores.
unsigned bins_of(const TARNEK_histogram_bin_data &h) { return std::min<unsigned>(h.bin_count, TARNEK_HIST_BINS); }

// 0xFFFF marks a missing sigma and is not converted. Other values are shown raw, as the steps
// compare them, followed by the value in whole millimetres.
std::string sigma_text(unsigned sigma)
{
    return sigma == 0xFFFF ? "none (0xFFFF)"
                           : std::to_string(sigma) + " (" + format_number(std::round(sigma / double(kSigmaPerMm))) + " mm)";
}

// For settings held in steps of 1/16: 40 reads as 2.5.
std::string sixteenths(unsigned v) { return format_number(v / 16.0); }

// The configuration's limits that the steps compare with, in words.
std::string limits_text(const Explanation &e)
{
    const TARNEK_post_process_config &c = e.config;
    // The c_str() pointers refer to temporary strings, which live until the end of the full
    // expression. They can be passed straight to strprintf but must not be stored in a variable
    // first. The ambient gain is a fraction of 4096, so 6144 reads as 1.5.
    std::string out = strprintf(
        "limits: signal_threshold_sigma %u (%s x the noise), threshold_ambient_gain %u (%s), min_signal_threshold "
        "%d, min_signal_events %d (a target needs more signal)",
        c.signal_threshold_sigma, sixteenths(c.signal_threshold_sigma).c_str(), c.threshold_ambient_gain,
        format_number(c.threshold_ambient_gain / 4096.0).c_str(), c.min_signal_threshold, c.min_signal_events);
    // The two branches describe different effects of the same setting: generation 2 drops a
    // candidate at the sigma limit, while the others still report the target and change its
    // status.
    if (e.generation == 2) {
        out += strprintf(", window half widths %u (detection) and %u (ranging), max_sigma %u (sigma %u and above, "
                         "%s mm, is dropped)",
                         c.gen2_detect_half_width, c.gen2_range_half_width, c.max_sigma, c.max_sigma,
                         format_number(std::round(c.max_sigma / double(kSigmaPerMm))).c_str());
    } else {
        const PhaseWindow &w = e.phase_window;
        out += strprintf(", max_sigma %u (sigma above %u, %u mm, gets status 6%s), phase margins %u and %u (a peak "
                         "phase %s%u keeps its status, else 5), target_order %u (%s)",
                         c.max_sigma, e.sigma_limit, c.max_sigma, c.max_sigma == 0 ? "; 0: no limit" : "",
                         c.min_phase_margin, c.max_phase_margin,
                         w.has_low ? ("from " + std::to_string(w.low) + " to ").c_str() : "up to ", w.high,
                         c.target_order, c.target_order == 2 ? "largest signal first" : "nearest first");
        // Left out for generation 4, whose peak comes from the three windows and not from a zero
        // crossing.
        if (e.generation == 3) {
            out += strprintf(", zero_crossing_min_step %u", c.zero_crossing_min_step);
        }
    }
    return out + "\n";
}

std::string merge_text(const Explanation &e)
{
    std::string repeats;
    for (unsigned g = 0; g < TARNEK_GROUPS; ++g) {
        repeats += (g == 0 ? "" : " ") + std::to_string(e.merged.group_repeats[g]);
    }
    std::string out = strprintf("merge of the repeated groups (TARNEK_FCTN_00039): %u bins, repeats per group %s\n",
                                e.merged.bin_count, repeats.c_str());
    // Returns before the rate is mentioned, as no rate is worked out with compensation off.
    if (!e.compensation) {
        return out + "expected crosstalk: compensation off, the crosstalk histogram keeps zero bins\n";
    }
    // Summed in 64 bits, since the total of many 32-bit bins may not fit in one.
    int64_t events = 0;
    for (unsigned b = 0; b < bins_of(e.expected_xtalk); ++b) {
        events += e.expected_xtalk.bin_data[b];
    }
    // A non-zero status here is the one run() starts its loop with, which is why the text can say
    // that every pass is skipped.
    return out + strprintf("expected crosstalk (TARNEK_FCTN_00040, TARNEK_FCTN_00041): rate %u of the plane model "
                           "over the region, the calibration's shape scaled to %lld events%s\n",
                           e.xtalk_rate, static_cast<long long>(events),
                           e.xtalk_status != 0 ? (", status " + std::to_string(e.xtalk_status) + ": every pass skipped").c_str() : "");
}

// Describes the histogram as it was before the crosstalk subtraction, and mentions the subtraction
// at the end. The period comes from the pass, since each generation obtains it in its own way.
std::string prepared_text(const Explanation &e, const PassStep &p)
{
    const TARNEK_histogram_bin_data &h = p.prepared;
    std::string out = strprintf("  prepared (zero distance, ambient, ambient bins removed): zero distance phase %u, "
                                "ambient %d per bin %s, %u bins of a %u-bin period",
                                h.zero_distance_phase, h.ambient_per_bin,
                                e.config.ambient_estimation_mode == 2 ? "from the bins below a threshold"
                                                                     : "from the ambient bins",
                                h.bin_count, p.period_bins);
    out += p.subtracts_xtalk ? "; the aligned crosstalk subtracted (TARNEK_FCTN_00004)\n" : "\n";
    return out;
}

// The bins of a pass of generations 3 and 4, with the crosstalk columns when it was subtracted.
std::string pulse_bins_table(const PassStep &p)
{
    std::string out = p.subtracts_xtalk ? "  bin   before  crosstalk   events  threshold  above  pulse\n"
                                        : "  bin   events  threshold  above  pulse\n";
    // Bounded by the thresholds as well as by the bins: a pass that ended at the DMAX step has a
    // histogram but no thresholds, and then prints just the heading.
    for (unsigned b = 0; b < bins_of(p.working) && b < p.thresholds.size(); ++b) {
        // Pulse numbers in the work record start at 1, and 0 means the bin belongs to none. They
        // match the P numbers of pulse_line, which adds 1 to the detection index.
        const std::string pulse = p.pulse_of_bin[b] > 0 ? "P" + std::to_string(p.pulse_of_bin[b]) : "-";
        if (p.subtracts_xtalk) {
            out += strprintf("  %3u %8d %10d %8d %10d %6s %6s\n", b, p.prepared.bin_data[b], p.aligned_xtalk.bin_data[b],
                             p.working.bin_data[b], p.thresholds[b], p.above[b] ? "yes" : "no", pulse.c_str());
        } else {
            out += strprintf("  %3u %8d %10d %6s %6s\n", b, p.working.bin_data[b], p.thresholds[b],
                             p.above[b] ? "yes" : "no", pulse.c_str());
        }
    }
    return out;
}

std::string pulse_line(const Explanation &e, const PulseStep &s)
{
    const TARNEK_pulse_data &p = s.pulse;
    // Named by the order of detection, not of reporting, so that P2 here is the P2 of the bin
    // table even when the pulses have been reordered.
    std::string out = strprintf("    P%u bins %u\u2013%u (above %u\u2013%u): %d signal of %d events (ambient %d); ",
                                s.detected_as + 1, p.start_bin, p.end_bin, p.first_above_bin, p.last_above_bin,
                                p.signal_events, p.total_events, p.ambient_events);
    // 255 is the peak bin of a pulse without a peak; its phase, sigma and bounds are then not
    // printed. Generation 3 can say why, from the largest crossing: -1 means the filter output had
    // none, any other value is the rise to hold against zero_crossing_min_step.
    if (p.peak_bin == 255) {
        out += e.generation == 3 ? "no peak (TARNEK_FCTN_00025" +
                                       (s.largest_crossing < 0 ? std::string(": the filter output never crosses)")
                                                               : ": largest rise " + std::to_string(s.largest_crossing) + ")")
                                 : std::string("no peak (TARNEK_FCTN_00035)");
    } else {
        out += strprintf("peak bin %u phase %u (%s), sigma %s (TARNEK_FCTN_00026), bounds %u\u2013%u (TARNEK_FCTN_00027)",
                         p.peak_bin, p.peak_phase, e.generation == 3 ? "TARNEK_FCTN_00025" : "TARNEK_FCTN_00035",
                         sigma_text(p.sigma).c_str(), p.low_phase, p.high_phase);
    }
    if (s.fate == PulseFate::Reported) {
        const TARNEK_range_data &r = e.results.entries[s.entry];
        return out + strprintf(" -> entry %d, %d mm, status %u %s\n", s.entry, r.peak_range_mm, r.range_status,
                               range_status_meaning(r.range_status));
    }
    // The limit is added for a low signal alone, as the signal it compares with is already on the
    // line.
    return out + " -> not reported: " + pulse_fate_name(s.fate) +
           (s.fate == PulseFate::SignalTooLow ? " (min_signal_events " + std::to_string(e.config.min_signal_events) + ")"
                                              : std::string()) +
           "\n";
}

std::string pulses_text(const Explanation &e, const PassStep &p)
{
    std::string dmax;
    for (unsigned k = 0; k < TARNEK_DMAX_REFLECTANCES; ++k) {
        dmax += (k == 0 ? "" : " ") + std::to_string(p.dmax[k]);
    }
    std::string out = "  DMAX (TARNEK_FCTN_00001, five reflectances of the DMAX configuration): " + dmax + " mm\n";
    out += "  thresholds (TARNEK_FCTN_00018) per bin and the bins above them:\n" + pulse_bins_table(p);
    // The list holds all pulses detected, reported or not, so this number can be larger than the
    // number of entries.
    out += strprintf("  the scan starts at bin %u (TARNEK_FCTN_00019); %zu %s (TARNEK_FCTN_00020, TARNEK_FCTN_00021)%s\n",
                     p.scan_start_bin, p.pulses.size(), p.pulses.size() == 1 ? "pulse" : "pulses",
                     p.pulses.empty() ? "" : ", in reporting order (TARNEK_FCTN_00028):");
    for (const PulseStep &s : p.pulses) {
        out += pulse_line(e, s);
    }
    return out;
}

std::string gen2_text(const Explanation &e, const PassStep &p)
{
    std::string out = strprintf("  window sums (TARNEK_FCTN_00005); threshold (TARNEK_FCTN_00006) %d on the detection "
                                "window total; ambient %d per ranging window\n",
                                p.gen2_threshold, p.gen2_ambient_per_window);
    out += "  bin   events   window  above  lower exc  upper exc  peak  sigma          phase  signal  decision\n";
    for (const Gen2Bin &b : p.gen2_bins) {
        // Compares fates by their order, so CandidateFate must list them in the order gen2_fates
        // tests them. A bin that got past the sigma step has a phase to show; the sigma column
        // below uses the same trick one step earlier. Columns a bin did not reach print a dash
        // instead of a leftover value.
        const bool candidate = b.fate > CandidateFate::NoSigma;
        out += strprintf("  %3u %8d %8d %6s %10d %10d %5s  %-14s %5s %7d  %s", b.bin, p.working.bin_data[b.bin],
                         b.window_total, b.above ? "yes" : "no", b.lower_excess, b.upper_excess,
                         b.peak_shape ? "yes" : "no", b.fate > CandidateFate::NotPeakShaped ? sigma_text(b.sigma).c_str() : "-",
                         candidate ? std::to_string(b.phase).c_str() : "-", b.signal, candidate_fate_name(b.fate));
        out += b.entry >= 0 ? strprintf(" as entry %d (%d mm)\n", b.entry, e.results.entries[b.entry].peak_range_mm) : "\n";
    }
    return out + "  (peak shape TARNEK_FCTN_00007, sigma TARNEK_FCTN_00008, phase TARNEK_FCTN_00009, results "
                 "TARNEK_FCTN_00010)\n";
}

std::string pass_text(const Explanation &e, const PassStep &p, size_t passes)
{
    // With two passes, the one without subtraction exists to choose the monitor; with a single
    // pass, it means compensation is off. The number of passes tells the two apart.
    std::string out = strprintf("pass %u of %zu: %s\n", p.pass + 1, passes,
                                p.subtracts_xtalk ? "with the crosstalk subtracted"
                                : passes == 2     ? "without the crosstalk (chooses the crosstalk monitor)"
                                                  : "compensation off");
    // Stops here because a skipped pass holds zeroed histograms, which would otherwise read like
    // measurements.
    if (!p.ran) {
        return out + "  skipped: a step before it failed\n";
    }
    out += prepared_text(e, p);
    // An unknown generation adds no section; the status line that follows is then what explains
    // the pass.
    out += e.generation == 2 ? gen2_text(e, p) : e.generation == 3 || e.generation == 4 ? pulses_text(e, p) : "";
    if (p.status != 0) {
        out += "  status " + status_text(p.status) + "\n";
    }
    // The same condition under which run() chooses a monitor, so -1 here means that none qualified
    // and not that none was looked for.
    if (p.pass == 0 && p.status == 0) {
        // Reads the pass's own copy of the results, since a second pass replaces the entries in
        // the final ones.
        out += p.monitor_entry >= 0 ? strprintf("  crosstalk monitor: entry %d (%d mm), the last within its limits\n",
                                                p.monitor_entry, p.results.entries[p.monitor_entry].peak_range_mm)
                                    : "  crosstalk monitor: no entry within its limits, the preset stays\n";
    }
    return out;
}

std::string results_text(const Explanation &e)
{
    // The comparison comes first, as a replay that differs from the driver does not explain the
    // driver's result; the driver's own status is then shown beside it.
    std::string out = "results: status " + status_text(e.status) + "; " +
                      (e.same_as_driver ? "the same as TARNEK_hist_process_data on the same records\n"
                                        : "NOT the same as TARNEK_hist_process_data on the same records (status " +
                                              status_text(e.driver_status) + ")\n");
    for (unsigned i = 0; i < e.results.entry_count && i < TARNEK_MAX_ENTRIES; ++i) {
        const TARNEK_range_data &r = e.results.entries[i];
        out += strprintf("  entry %u: %d mm, sigma %s, status %u %s, signal %d\n", i, r.peak_range_mm,
                         sigma_text(r.sigma).c_str(), r.range_status, range_status_meaning(r.range_status),
                         r.signal_events);
    }
    return e.results.entry_count == 0 ? out + "  no target\n" : out;
}

std::string truth_text(const Explanation &e)
{
    // Not knowing the scene and knowing it to be empty are told apart here, just as the JSON
    // writes null for the one and an empty array for the other.
    if (!e.truth_known) {
        return "true targets: not known (the input carries no scene)\n";
    }
    if (e.truth.empty()) {
        return "true targets: none in the scene\n";
    }
    std::string out = "true targets (" + detection_rule_text() + "):\n";
    for (size_t t = 0; t < e.truth.size(); ++t) {
        // Verdicts run parallel to the true targets, one for each in the same order.
        const TargetVerdict &v = e.verdicts[t];
        // The step is named for a rejected target alone, with its function in brackets if there is
        // one. Otherwise the line goes straight to the reason.
        const std::string step = v.rejected ? v.step + (v.function.empty() ? "" : " (" + v.function + ")") + ": " : "";
        out += strprintf("  %s mm (%s %%): %s%s\n", format_number(std::round(e.truth[t].target.distance_mm)).c_str(),
                         format_number(e.truth[t].target.reflectance).c_str(), step.c_str(), v.reason.c_str());
    }
    return out;
}

json gen2_bin_json(const Gen2Bin &b)
{
    return {{"bin", b.bin},         {"window_total", b.window_total}, {"above", b.above},
            {"lower_excess", b.lower_excess}, {"upper_excess", b.upper_excess}, {"peak_shape", b.peak_shape},
            {"sigma", b.sigma},     {"phase", b.phase},               {"signal", b.signal},
            {"fate", candidate_fate_name(b.fate)}, {"entry", b.entry}};
}

json pulse_json(const PulseStep &s)
{
    const TARNEK_pulse_data &p = s.pulse;
    return {{"detected_as", s.detected_as}, {"start_bin", p.start_bin}, {"first_above_bin", p.first_above_bin},
            {"last_above_bin", p.last_above_bin}, {"end_bin", p.end_bin}, {"peak_bin", p.peak_bin},
            {"peak_phase", p.peak_phase}, {"low_phase", p.low_phase}, {"high_phase", p.high_phase},
            {"sigma", p.sigma}, {"ambient_events", p.ambient_events}, {"total_events", p.total_events},
            {"signal_events", p.signal_events}, {"largest_crossing", s.largest_crossing},
            {"fate", pulse_fate_name(s.fate)}, {"entry", s.entry}};
}

// Takes a pointer and a count because the records hold plain arrays. The caller answers for the
// count, which bins_of limits to the array size. A count of 0 gives an empty array, not null.
template <typename T>
json array_of(const T *values, size_t count)
{
    json a = json::array();
    for (size_t i = 0; i < count; ++i) {
        a.push_back(values[i]);
    }
    return a;
}

json pass_json(const Explanation &e, const PassStep &p)
{
    // Passes count from 1 here as in the text, while the bin, entry and detected_as indices stay
    // 0-based.
    json j = {{"pass", p.pass + 1}, {"ran", p.ran}, {"status", p.status}, {"subtracts_xtalk", p.subtracts_xtalk}};
    // A skipped pass consists of the four keys above, so a reader of the JSON must check "ran"
    // before looking for the others.
    if (!p.ran) {
        return j;
    }
    // One count for all three histograms, taken from the final one, so the arrays have equal
    // length and can be compared bin by bin.
    const unsigned bins = bins_of(p.working);
    j["zero_distance_phase"] = p.prepared.zero_distance_phase;
    j["ambient_per_bin"] = p.prepared.ambient_per_bin;
    j["period_bins"] = p.period_bins;
    j["before_xtalk"] = array_of(p.prepared.bin_data, bins);
    j["xtalk"] = array_of(p.aligned_xtalk.bin_data, bins);
    j["bins"] = array_of(p.working.bin_data, bins);
    // Any generation other than 2 takes the pulse keys. A pass that ended early still has them,
    // with empty lists for thresholds and pulses.
    if (e.generation == 2) {
        j["threshold"] = p.gen2_threshold;
        j["candidates"] = json::array();
        for (const Gen2Bin &b : p.gen2_bins) {
            j["candidates"].push_back(gen2_bin_json(b));
        }
    } else {
        j["dmax"] = array_of(p.dmax, TARNEK_DMAX_REFLECTANCES);
        j["thresholds"] = p.thresholds;
        j["above"] = p.above;
        j["pulse_of_bin"] = p.pulse_of_bin;
        j["scan_start_bin"] = p.scan_start_bin;
        j["pulses"] = json::array();
        for (const PulseStep &s : p.pulses) {
            j["pulses"].push_back(pulse_json(s));
        }
    }
    j["monitor_entry"] = p.monitor_entry;
    return j;
}

}  // namespace

// Anything other than a detection or a biased miss reads as "missed".
const char *outcome_name(TargetOutcome outcome)
{
    switch (outcome) {
    case TargetOutcome::Detected: return "detected";
    case TargetOutcome::BiasedMiss: return "biased miss";
    default: return "missed";
    }
}

std::string explanation_text(const Explanation &e, const std::string &title)
{
    std::string out = "explain: " + title + "\n";
    out += strprintf("generation %u, crosstalk compensation %s\n", e.generation,
                     e.compensation ? "on: two passes, the first without the crosstalk, the second with it" : "off: one pass");
    out += limits_text(e);
    out += merge_text(e);
    // Skipped passes are included, so the "pass 1 of 2" count agrees with the passes announced
    // above.
    for (const PassStep &p : e.passes) {
        out += pass_text(e, p, e.passes.size());
    }
    out += results_text(e);
    return out + truth_text(e);
}

json explanation_json(const Explanation &e, const std::string &title)
{
    json j = {{"title", title}, {"generation", e.generation}, {"compensation", e.compensation},
              {"xtalk_rate", e.xtalk_rate}, {"xtalk_status", e.xtalk_status}};
    // A missing lower bound is written as null, because a low of 0 would look like a limit that
    // had been worked out.
    j["limits"] = {{"signal_threshold_sigma", e.config.signal_threshold_sigma},
                   {"min_signal_events", e.config.min_signal_events},
                   {"max_sigma", e.config.max_sigma},
                   {"sigma_limit", e.sigma_limit},
                   {"phase_window", {{"low", e.phase_window.has_low ? json(e.phase_window.low) : json(nullptr)},
                                     {"high", e.phase_window.high}}}};
    j["passes"] = json::array();
    for (const PassStep &p : e.passes) {
        j["passes"].push_back(pass_json(e, p));
    }
    j["status"] = e.status;
    j["same_as_driver"] = e.same_as_driver;
    j["entries"] = json::array();
    // The entries of the last pass that wrote results; those of each pass can be followed through
    // its pulses or candidates.
    for (unsigned i = 0; i < e.results.entry_count && i < TARNEK_MAX_ENTRIES; ++i) {
        const TARNEK_range_data &r = e.results.entries[i];
        j["entries"].push_back({{"range_mm", r.peak_range_mm}, {"sigma", r.sigma}, {"status", r.range_status},
                                {"signal_events", r.signal_events}, {"peak_phase", r.peak_phase}});
    }
    j["truth"] = json(nullptr);
    if (e.truth_known) {
        j["truth"] = json::array();
        // Three lists are read by the same index: the truth, the verdicts and the score's targets.
        // explain_request fills them together whenever the truth is known.
        for (size_t t = 0; t < e.truth.size(); ++t) {
            const TargetVerdict &v = e.verdicts[t];
            const TargetScore &s = e.score.targets[t];
            // A target without a matching entry has a negative entry index, and its error is null,
            // so that it cannot be taken for an exact hit of 0 mm.
            j["truth"].push_back({{"distance_mm", e.truth[t].target.distance_mm},
                                  {"reflectance", e.truth[t].target.reflectance},
                                  {"outcome", outcome_name(s.outcome)},
                                  {"entry", s.entry},
                                  {"error_mm", s.entry >= 0 ? json(s.error_mm) : json(nullptr)},
                                  {"step", v.step},
                                  {"function", v.function},
                                  {"reason", v.reason},
                                  {"margin", v.margin},
                                  {"unit", v.unit},
                                  {"rejected", v.rejected}});
        }
    }
    return j;
}

}  // namespace tarnek::tool
