// The fate of each true target: followed through the steps of the last pass, from the bins its pulse
// covers to the report assigned to it, the first step it did not pass named with its margin.
#include "tools/core/explain/explain_verdicts.h"

#include <algorithm>
#include <cmath>

#include "tools/core/common/text.h"
#include "tools/core/process/result_text.h"

namespace tarnek::tool {
namespace {

// Builds one verdict per true target by reading the records of an Explanation. target_verdicts
// picks the last pass that ran, has bins_of_target work out the bins a pulse covers, and hands
// both to verdict_of in a TargetContext. A target scored as detected is judged by the range status
// of its entry. Any other goes to candidate_verdict in generation 2 and to pulse_verdict
// otherwise; both narrow down from the bins to the recorded pulse or candidate, and its fate
// selects the wording and the margin.
constexpr double kPhasePerBin = 2048.0;

// What the verdicts of one true target read.
struct TargetContext {
    // References, not copies: a context is valid only while the Explanation and its list of passes
    // stay alive and unchanged.
    const Explanation &e;
    const PassStep &pass;
    // Index into e.truth, used for e.score.targets as well and compared with the owners in
    // e.score.truth_of_entry, so the three must keep the same numbering.
    size_t truth;
    // Each is below the bin count of the working histogram, as bins_of_target drops the rest, so
    // the histogram can be indexed with them directly. Where two bins tie in a search below, the
    // nearer one wins because it comes first.
    std::vector<unsigned> bins;  // the bins its pulse covers, nearest first
    double distance() const { return e.truth[truth].target.distance_mm; }
};

// The margin keeps the sign of "value minus limit": negative for events that fall short, positive
// for millimetres beyond a bound. Steps without a measurable distance leave it at 0 with an empty
// unit. rejected stays true unless the caller says otherwise, which only the plain detection does.
TargetVerdict verdict(const std::string &step, const std::string &function, const std::string &reason,
                      double margin = 0, const std::string &unit = "", bool rejected = true)
{
    return {step, function, reason, margin, unit, rejected};
}

std::string mm_text(double mm) { return format_number(std::round(mm)) + " mm"; }

// The export of the generation whose in-line reporting loop decided.
std::string reporting_function(unsigned generation)
{
    // Any generation other than 3 and 4 falls to the last name, so a new generation needs its own
    // branch here and in peak_function.
    return generation == 4 ? "TARNEK_FCTN_00033" : generation == 3 ? "TARNEK_FCTN_00017" : "TARNEK_FCTN_00010";
}

std::string peak_function(unsigned generation)
{
    return generation == 4 ? "TARNEK_FCTN_00035" : generation == 3 ? "TARNEK_FCTN_00025" : "TARNEK_FCTN_00009";
}

// A pulse's window as the record gives it, unwrapped, with its bins above threshold.
std::string window_text(const TARNEK_pulse_data &p)
{
    return "bins " + std::to_string(p.start_bin) + "\u2013" + std::to_string(p.end_bin) + " (above " +
           std::to_string(p.first_above_bin) + "\u2013" + std::to_string(p.last_above_bin) + ")";
}

// A report of the target's own pulse or candidate that did not detect it: another true target took it,
// or it is the target's own, outside its band.
TargetVerdict reported_verdict(const TargetContext &c, int entry)
{
    const TARNEK_range_data &r = c.e.results.entries[entry];
    // A negative owner means that no true target was given this entry; the report then counts as
    // this target's own and is described as a biased miss.
    const int owner = c.e.score.truth_of_entry[static_cast<size_t>(entry)];
    const double tolerance = detection_tolerance_mm(c.distance());
    const double error = r.peak_range_mm - c.distance();
    if (owner >= 0 && static_cast<size_t>(owner) != c.truth) {
        return verdict("assignment", "",
                       "its pulse was reported as entry " + std::to_string(entry) + " at " + mm_text(r.peak_range_mm) +
                           ", assigned to the true target at " + mm_text(c.e.truth[static_cast<size_t>(owner)].target.distance_mm) +
                           ", which lies nearer to it; it lies " + mm_text(std::fabs(error) - tolerance) +
                           " outside this target's band",
                       std::fabs(error) - tolerance, "mm");
    }
    // The margin is the distance beyond the band, not the error itself: with a tolerance of 50 mm,
    // a report 80 mm too far reads "+80 mm", 30 mm outside its band. The plus sign is added by
    // hand for errors of 0 and above; negative ones bring their own.
    return verdict("peak position", peak_function(c.e.generation),
                   "reported as entry " + std::to_string(entry) + " at " + mm_text(r.peak_range_mm) + " (" +
                       (error >= 0 ? "+" : "") + format_number(std::round(error)) + " mm), " +
                       mm_text(std::fabs(error) - tolerance) + " outside its band of " + mm_text(tolerance) +
                       ": a biased miss",
                   std::fabs(error) - tolerance, "mm");
}

// A detection whose range status flags it: sigma above the limit (6) or the peak outside the phase
// window (5); the report stands and the scoring counts it, but the range is marked invalid.
TargetVerdict detected_verdict(const TargetContext &c, int entry)
{
    const Explanation &e = c.e;
    const TARNEK_range_data &r = e.results.entries[entry];
    const double error = r.peak_range_mm - c.distance();
    const std::string detection = "entry " + std::to_string(entry) + " at " + mm_text(r.peak_range_mm) + " (" +
                                  (error >= 0 ? "+" : "") + format_number(std::round(error)) + " mm)";
    // The two flagged statuses are handled first and keep rejected at true, although the target
    // was scored as detected: the verdict then names the check that marked the range invalid.
    if (r.range_status == TARNEK_RANGE_STATUS_PHASE_OUTSIDE_MARGINS) {
        const PhaseWindow &w = e.phase_window;
        // The lower bound counts only if the window has one; otherwise the peak can only be
        // described as above the upper bound.
        const bool below = w.has_low && r.peak_phase < w.low;
        // Converting to double before subtracting keeps the distance in floating point. With a
        // lower bound of 1000 and a peak phase of 900, by is 100 phase units, which mm_per_phase
        // turns into the margin in millimetres.
        const double by = below ? double(w.low) - r.peak_phase : double(r.peak_phase) - w.high;
        return verdict("phase margins", "TARNEK_FCTN_00029",
                       detection + " has status 5: its peak phase " + std::to_string(r.peak_phase) + " lies " +
                           (below ? "below " + std::to_string(w.low) : "above " + std::to_string(w.high)) +
                           ", the phase margins' " + (below ? "lower" : "upper") + " bound, by " +
                           format_number(by) + " (" + mm_text(by * e.mm_per_phase) +
                           "); the scoring counts it as detected",
                       by * e.mm_per_phase, "mm");
    }
    if (r.range_status == TARNEK_RANGE_STATUS_SIGMA_ABOVE_LIMIT) {
        // Sigma and its limit share one scale, so their difference divided by kSigmaPerMm is in
        // millimetres. The text rounds it to a tenth (3.26 becomes 3.3), while the margin keeps
        // the full value.
        const double by = (double(r.sigma) - e.sigma_limit) / kSigmaPerMm;
        return verdict("sigma limit", "TARNEK_FCTN_00029",
                       detection + " has status 6: sigma " + std::to_string(r.sigma) + " (" +
                           format_number(std::round(r.sigma / double(kSigmaPerMm))) + " mm) lies above max_sigma x 32 = " +
                           std::to_string(e.sigma_limit) + " by " + format_number(std::round(by * 10) / 10) +
                           " mm; the scoring counts it as detected",
                       by, "mm");
    }
    // The only verdict with rejected false: no step stood against the target, so there is no
    // function to name and no margin to give.
    return verdict("detected", "", "detected by " + detection + ", status " + std::to_string(r.range_status) + " " +
                                       range_status_meaning(r.range_status),
                   0, "", false);
}

// The bin of the target's bins nearest to passing its threshold, and by how much it misses.
struct NearestBin {
    unsigned bin = 0;
    // The lowest possible value, so that the first bin looked at replaces it.
    int32_t margin = INT32_MIN;
};

// The histogram is a parameter so that the same thresholds can be held against the bins before and
// after the crosstalk subtraction. The list of bins must not be empty, or the result is the
// placeholder bin 0; verdict_of settles empty lists beforehand.
NearestBin nearest_to_threshold(const TargetContext &c, const TARNEK_histogram_bin_data &h)
{
    NearestBin best;
    for (unsigned b : c.bins) {
        const int32_t margin = h.bin_data[b] - c.pass.thresholds[b];
        // Strictly greater, so among equal margins the bin nearest to the pulse's centre is kept.
        if (margin > best.margin) {
            best = {b, margin};
        }
    }
    return best;
}

// Generations 3 and 4: no bin of the target above its threshold, after the crosstalk subtraction or
// before it already.
TargetVerdict below_threshold_verdict(const TargetContext &c)
{
    const NearestBin now = nearest_to_threshold(c, c.pass.working);
    const unsigned b = now.bin;
    const int32_t threshold = c.pass.thresholds[b];
    if (c.pass.subtracts_xtalk) {
        // The search is repeated on the prepared histogram because the best bin there may be
        // another one than in the working histogram. The text therefore follows that bin, r,
        // through both.
        const NearestBin before = nearest_to_threshold(c, c.pass.prepared);
        if (before.margin > 0) {
            const unsigned r = before.bin;
            // As an example, 120 events before, a threshold of 100 and 30 taken away leave 90: the
            // text says 10 short and the margin is -10.
            return verdict("crosstalk subtraction", "TARNEK_FCTN_00004",
                           "bin " + std::to_string(r) + " held " + std::to_string(c.pass.prepared.bin_data[r]) +
                               " events before the crosstalk subtraction, above its threshold " +
                               std::to_string(c.pass.thresholds[r]) + "; the subtraction took " +
                               std::to_string(c.pass.aligned_xtalk.bin_data[r]) + ", leaving " +
                               std::to_string(c.pass.working.bin_data[r]) + ": " +
                               std::to_string(c.pass.thresholds[r] - c.pass.working.bin_data[r]) + " short",
                           c.pass.working.bin_data[r] - c.pass.thresholds[r], "events");
        }
    }
    return verdict("threshold", "TARNEK_FCTN_00018",
                   "no bin of its pulse lies above its threshold: bin " + std::to_string(b) + " holds " +
                       std::to_string(c.pass.working.bin_data[b]) + " events against a threshold of " +
                       std::to_string(threshold) + ", " + std::to_string(-now.margin) + " short",
                   now.margin, "events");
}

// Generations 3 and 4: a pulse of the target's bins that was not reported, by the step that stopped it.
TargetVerdict unreported_pulse_verdict(const TargetContext &c, const PulseStep &p)
{
    const TARNEK_post_process_config &config = c.e.config;
    const std::string window = "its pulse over " + window_text(p.pulse);
    switch (p.fate) {
    case PulseFate::NoPeak:
        if (c.e.generation == 4) {
            return verdict("peak", "TARNEK_FCTN_00035", window + " has no bin with the excesses of a peak");
        }
        // A negative largest_crossing means that no crossing was found at all, so there is no rise
        // to compare with the minimum step and no margin to report.
        if (p.largest_crossing < 0) {
            return verdict("peak", "TARNEK_FCTN_00025",
                           window + ": the difference filter's output never rises from 0 or below to 1 or above");
        }
        return verdict("peak", "TARNEK_FCTN_00025",
                       window + ": the difference filter's largest rise across a crossing is " +
                           std::to_string(p.largest_crossing) + ", not above zero_crossing_min_step " +
                           std::to_string(config.zero_crossing_min_step),
                       double(p.largest_crossing) - config.zero_crossing_min_step, "filter output");
    case PulseFate::SignalTooLow:
        // The signal must exceed the minimum, so the text counts one event more than the margin:
        // 97 events against a minimum of 100 are 4 short, with a margin of -3.
        return verdict("signal", reporting_function(c.e.generation),
                       window + " holds " + std::to_string(p.pulse.signal_events) +
                           " signal events, not above min_signal_events " + std::to_string(config.min_signal_events) +
                           ": " + std::to_string(config.min_signal_events - p.pulse.signal_events + 1) + " short",
                       double(p.pulse.signal_events) - config.min_signal_events, "events");
    case PulseFate::NoRoom:
        return verdict("capacity", reporting_function(c.e.generation),
                       window + " came after four reported targets in the order of target_order " +
                           std::to_string(config.target_order) +
                           (config.target_order == 2 ? " (largest signal first)" : " (nearest first)"));
    // Takes the fates not listed above. A reported pulse does not get here, because pulse_verdict
    // sends it to reported_verdict.
    default:
        return verdict("rate step", "TARNEK_FCTN_00011",
                       window + " was counted, but the rate step had failed on an earlier entry, so its entry was "
                                "never filled");
    }
}

TargetVerdict pulse_verdict(const TargetContext &c)
{
    const PassStep &p = c.pass;
    std::vector<unsigned> above;
    for (unsigned b : c.bins) {
        // The size check covers bins beyond the end of the above flags; they count as not above
        // the threshold.
        if (b < p.above.size() && p.above[b] != 0) {
            above.push_back(b);
        }
    }
    if (above.empty()) {
        return below_threshold_verdict(c);
    }
    // Only the bins that exist and belong to the period are counted. Without the check for held >
    // 0 an empty range would pass as "every bin above".
    const size_t held = std::min<size_t>(p.above.size(), p.period_bins);
    if (held > 0 && static_cast<size_t>(std::count(p.above.begin(), p.above.begin() + held, 1)) == held) {
        return verdict("pulse detection", "TARNEK_FCTN_00019",
                       "every bin of the period lies above its threshold: the scan finds no edge to start a pulse at");
    }
    // The bins come nearest first, so the first one that belongs to a recorded pulse decides, even
    // if the target's bins touch several pulses.
    for (unsigned b : above) {
        const unsigned number = p.pulse_of_bin[b];
        for (const PulseStep &pulse : p.pulses) {
            // pulse_of_bin counts from 1 and uses 0 for "no pulse", while detected_as counts from
            // 0: number 3 finds the pulse with detected_as 2. Matching by this field rather than
            // by position leaves the order of the pulses list free.
            if (number > 0 && pulse.detected_as + 1 == number) {
                return pulse.fate == PulseFate::Reported ? reported_verdict(c, pulse.entry)
                                                         : unreported_pulse_verdict(c, pulse);
            }
        }
    }
    return verdict("pulse detection", "TARNEK_FCTN_00020",
                   "bin " + std::to_string(above.front()) + " lies above its threshold, but in a pulse after the "
                   "eighth, which no record holds");
}

// Generation 2: the detection window's total around bin b, over a histogram's bins.
int64_t window_total(const TARNEK_histogram_bin_data &h, unsigned b, unsigned half_width)
{
    // At least 1, so that the remainder below never divides by zero.
    const int n = std::max<int>(h.bin_count, 1);
    int64_t total = 0;
    for (int k = -static_cast<int>(half_width); k <= static_cast<int>(half_width); ++k) {
        // The window wraps round the ends of the histogram. C++ remainders keep the sign of the
        // dividend, hence the added n: for bin 0, k = -1 and 24 bins, -1 becomes 23.
        total += h.bin_data[((static_cast<int>(b) + k) % n + n) % n];
    }
    return total;
}

TargetVerdict gen2_below_threshold_verdict(const TargetContext &c, const Gen2Bin &nearest)
{
    const PassStep &p = c.pass;
    const int32_t threshold = p.gen2_threshold;
    if (p.subtracts_xtalk) {
        // Only the total after the subtraction is recorded, so the one before it is summed again
        // from the prepared histogram, around the same bin and with the configured half width.
        const int64_t before = window_total(p.prepared, nearest.bin, c.e.config.gen2_detect_half_width);
        if (before > threshold) {
            // With a threshold of 200, a total of 230 before and 180 after gives 20 short and a
            // margin of -20: the subtraction, not a weak pulse, is named as the cause.
            return verdict("crosstalk subtraction", "TARNEK_FCTN_00004",
                           "the detection window around bin " + std::to_string(nearest.bin) + " totalled " +
                               std::to_string(before) + " events before the crosstalk subtraction, above the threshold " +
                               std::to_string(threshold) + ", and " + std::to_string(nearest.window_total) +
                               " after it: " + std::to_string(threshold - nearest.window_total) + " short",
                           double(nearest.window_total) - threshold, "events");
        }
    }
    return verdict("threshold", "TARNEK_FCTN_00006",
                   "the detection window around bin " + std::to_string(nearest.bin) + " totals " +
                       std::to_string(nearest.window_total) + " events against the threshold " +
                       std::to_string(threshold) + ": " + std::to_string(threshold - nearest.window_total) + " short",
                   double(nearest.window_total) - threshold, "events");
}

TargetVerdict candidate_verdict(const TargetContext &c)
{
    // The candidate bin of a pulse may lie a bin off its centre: the target's bins and one either side.
    std::vector<unsigned> near = c.bins;
    const unsigned period = std::max(1u, c.pass.period_bins);
    for (unsigned b : c.bins) {
        // Adding period - 1 instead of subtracting 1 keeps the unsigned value from going below
        // zero: bin 0 of a period of 24 has the neighbours 23 and 1.
        for (unsigned n : {(b + period - 1) % period, (b + 1) % period}) {
            if (std::find(near.begin(), near.end(), n) == near.end()) {
                // Neighbours are appended after the pulse's own bins, so the loop below meets the
                // own bins first and they win ties. The outer loop runs over c.bins, which does
                // not grow.
                near.push_back(n);
            }
        }
    }
    const Gen2Bin *best = nullptr;
    const Gen2Bin *nearest_window = nullptr;
    for (unsigned b : near) {
        for (const Gen2Bin &g : c.pass.gen2_bins) {
            if (g.bin != b) {
                continue;
            }
            // Keeps the candidate that got furthest, which relies on the enumerators of
            // CandidateFate standing in the order of the steps; reordering them changes which
            // verdict is given.
            best = best == nullptr || g.fate > best->fate ? &g : best;
            // The neighbours may supply the best candidate, but the window quoted for a threshold
            // miss comes from the pulse's own bins, the one with the largest total.
            const bool in_pulse = std::find(c.bins.begin(), c.bins.end(), b) != c.bins.end();
            if (in_pulse && (nearest_window == nullptr || g.window_total > nearest_window->window_total)) {
                nearest_window = &g;
            }
        }
    }
    if (best == nullptr) {
        return verdict("bins", "", "its pulse lies on no bin of the working histogram");
    }
    const TARNEK_post_process_config &config = c.e.config;
    const std::string at = "bin " + std::to_string(best->bin);
    switch (best->fate) {
    // Falls back on the best candidate when none of the pulse's own bins has a record and only a
    // neighbour was found.
    case CandidateFate::BelowThreshold: return gen2_below_threshold_verdict(c, nearest_window ? *nearest_window : *best);
    case CandidateFate::NotPeakShaped:
        return verdict("peak shape", "TARNEK_FCTN_00007",
                       "its bins lie above the threshold, but none is shaped as a peak (" + at + ": lower excess " +
                           std::to_string(best->lower_excess) + ", upper excess " + std::to_string(best->upper_excess) +
                           ")");
    case CandidateFate::NoSigma:
        return verdict("sigma", "TARNEK_FCTN_00008", "the sigma of " + at + " cannot be computed");
    case CandidateFate::CentreAtAmbient:
        return verdict("phase", "TARNEK_FCTN_00009", at + " holds exactly the ambient level: no phase to interpolate");
    case CandidateFate::SignalTooLow:
        return verdict("signal", "TARNEK_FCTN_00010",
                       at + " has " + std::to_string(best->signal) + " signal events, not above min_signal_events " +
                           std::to_string(config.min_signal_events),
                       double(best->signal) - config.min_signal_events, "events");
    // A sigma equal to max_sigma is dropped too, with a margin of 0. Here max_sigma is compared
    // without scaling, unlike the limit in detected_verdict.
    case CandidateFate::SigmaAtLimit: {
        const double by = (double(best->sigma) - config.max_sigma) / kSigmaPerMm;
        return verdict("sigma limit", "TARNEK_FCTN_00010",
                       at + " has sigma " + std::to_string(best->sigma) + " (" +
                           format_number(std::round(best->sigma / double(kSigmaPerMm))) +
                           " mm), not below max_sigma " + std::to_string(config.max_sigma) + ": over by " +
                           format_number(std::round(by * 10) / 10) + " mm; generation 2 drops it",
                       by, "mm");
    }
    case CandidateFate::NoRoom:
        return verdict("capacity", "TARNEK_FCTN_00010", at + " came after four reported bins");
    default: return reported_verdict(c, best->entry);
    }
}

TargetVerdict verdict_of(const TargetContext &c)
{
    const TargetScore &score = c.e.score.targets[c.truth];
    // Checked before the bins, so a detected target is explained by its entry even if its pulse
    // covers no bin. The score's entry is read only for this outcome.
    if (score.outcome == TargetOutcome::Detected) {
        return detected_verdict(c, score.entry);
    }
    if (c.bins.empty()) {
        return verdict("bins", "", "its pulse lies on no bin of the working histogram");
    }
    return c.e.generation == 2 ? candidate_verdict(c) : pulse_verdict(c);
}

}  // namespace

std::vector<unsigned> bins_of_target(const TargetTruth &truth, uint16_t pulse_width, unsigned period, unsigned bins)
{
    std::vector<unsigned> out;
    // A period of 0 has no bins to fold into, and the remainder below would divide by zero.
    if (period == 0) {
        return out;
    }
    // Phase becomes a position in bins, where bin b reaches from b to b + 1 and has its centre at
    // b + 0.5.
    const double centre = truth.phase / kPhasePerBin;
    // pulse_width is in sixteenths of a bin, and half of it lies on either side of the centre: 32
    // gives 1 bin each way.
    const double half = pulse_width / 16.0 / 2.0;
    std::vector<std::pair<double, unsigned>> near;
    // For phase 21504 the centre is 10.5; with a half width of 1 the loop runs from bin 9 to bin
    // 11. floor, unlike a plain cast, also rounds down for a pulse that starts before bin 0.
    for (long b = static_cast<long>(std::floor(centre - half)); b <= static_cast<long>(std::floor(centre + half)); ++b) {
        const auto folded = static_cast<unsigned>((b % static_cast<long>(period) + period) % period);
        // The period may be longer than the histogram, so a folded bin past its end is dropped and
        // the list can end up empty. A pulse wider than the period meets the same bin twice; it is
        // listed once.
        if (folded < bins && std::none_of(near.begin(), near.end(), [&](const auto &n) { return n.second == folded; })) {
            // The distance is taken from the bin before folding, so a bin wrapped round the end of
            // the period still counts as close to the centre.
            near.emplace_back(std::fabs(b + 0.5 - centre), folded);
        }
    }
    // Pairs sort by distance, then by bin number: in the example with centre 10.5 the order is 10,
    // 9, 11.
    std::sort(near.begin(), near.end());
    for (const auto &n : near) {
        out.push_back(n.second);
    }
    return out;
}

std::vector<TargetVerdict> target_verdicts(const Explanation &e)
{
    std::vector<TargetVerdict> out;
    const PassStep *last = nullptr;
    for (const PassStep &p : e.passes) {
        // A pass that did not run leaves the previous choice in place, so last ends as the latest
        // one that ran, or null if none did.
        last = p.ran ? &p : last;
    }
    for (size_t t = 0; t < e.truth.size(); ++t) {
        // Without a good status and a pass that ran there are no steps to follow, so each target
        // gets the same status verdict. The output still has one verdict per true target, in the
        // order of e.truth.
        if (e.status != TARNEK_STATUS_OK || last == nullptr) {
            out.push_back(verdict("status", "TARNEK_hist_process_data",
                                  "the processing failed with status " + std::to_string(e.status) +
                                      (e.status == TARNEK_STATUS_UNKNOWN_GENERATION ? " (no known algorithm generation)"
                                                                                   : "")));
            continue;
        }
        const TARNEK_histogram_bin_data &h = last->working;
        // The bins are worked out from the pulse width and bin count of the working histogram and
        // the period of the same pass, so they fit the thresholds and records the verdicts read.
        const TargetContext c{e, *last, t, bins_of_target(e.truth[t], h.pulse_width, last->period_bins, h.bin_count)};
        out.push_back(verdict_of(c));
    }
    return out;
}

}  // namespace tarnek::tool
