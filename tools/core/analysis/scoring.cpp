// Reports assigned to true targets one to one, and the sums of detections, biased misses, misses and
// false targets per generation.
#include "tools/core/analysis/scoring.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace tarnek::tool {
namespace {

// One report beside one true target.
struct Pair {
    double distance;  // |reported - true|
    size_t truth;
    unsigned entry;
    // The truth and entry fields make the order total, since no two pairs share both, so the
    // unstable std::sort still gives a repeatable assignment when distances are equal.
    bool operator<(const Pair &o) const
    {
        return std::tie(distance, truth, entry) < std::tie(o.distance, o.truth, o.entry);
    }
};

// Every report beside every true target, nearest first (ties by true target, then report).
std::vector<Pair> pairs_nearest_first(const std::vector<TargetTruth> &truth, const TARNEK_range_results &r,
                                      unsigned count)
{
    std::vector<Pair> pairs;
    for (size_t t = 0; t < truth.size(); ++t) {
        for (unsigned i = 0; i < count; ++i) {
            pairs.push_back({std::fabs(r.entries[i].peak_range_mm - truth[t].target.distance_mm), t, i});
        }
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// One round of assignment over the pairs, nearest first: a pair whose true target and report are both
// still free is assigned, when `in_band_only`, only if the report lies in the true target's band.
void assign_round(const std::vector<Pair> &pairs, const std::vector<TargetTruth> &truth,
                  const TARNEK_range_results &r, bool in_band_only, FrameScore &s)
{
    for (const Pair &p : pairs) {
        TargetScore &target = s.targets[p.truth];
        // An index of 0 or above marks a side as taken. Assignments are never undone, so the
        // second round fills only what the first left free.
        if (target.entry >= 0 || s.truth_of_entry[p.entry] >= 0) {
            continue;
        }
        const bool in_band = p.distance <= detection_tolerance_mm(truth[p.truth].target.distance_mm);
        if (in_band_only && !in_band) {
            continue;
        }
        target.entry = static_cast<int>(p.entry);
        // Signed, unlike p.distance: a report at 1260 mm for a target at 1300 mm gives -40.
        target.error_mm = r.entries[p.entry].peak_range_mm - truth[p.truth].target.distance_mm;
        target.outcome = in_band ? TargetOutcome::Detected : TargetOutcome::BiasedMiss;
        s.truth_of_entry[p.entry] = static_cast<int>(p.truth);
    }
}

}  // namespace

// 5 % as a twentieth, so that the band's edge is exact at whole multiples of 20 mm (1000 mm: 250 mm).
double detection_tolerance_mm(double distance_mm) { return 200.0 + distance_mm / 20.0; }

std::string detection_rule_text()
{
    // The figures are written out here, not derived from detection_tolerance_mm, so a change to
    // one has to be made in the other.
    return "a target is detected when a reported range lies within 200 mm + 5 % of its distance";
}

std::string assignment_rule_text()
{
    return "reports are assigned to true targets one to one, nearest first: in the band a detection, outside it "
           "(the nearest report left) a biased miss; a report assigned to no true target is a false target";
}

FrameScore score_frame(const std::vector<TargetTruth> &truth, const TARNEK_range_results &r)
{
    FrameScore s;
    const unsigned count = std::min<unsigned>(r.entry_count, TARNEK_MAX_ENTRIES);
    s.true_targets = static_cast<unsigned>(truth.size());
    // Both lists need their full size before the rounds, which index them by target and by report;
    // -1 means unassigned.
    s.targets.assign(truth.size(), TargetScore{});
    s.truth_of_entry.assign(count, -1);
    const std::vector<Pair> pairs = pairs_nearest_first(truth, r, count);
    // The band widens with distance, so nearest first is not enough alone. With targets at 1000
    // and 1530 mm and one report at 1260 mm, the first target is nearer (260 mm) but its band is
    // 250 mm, while the second is 270 mm away within 276.5 mm. This round gives the report to the
    // second target.
    assign_round(pairs, truth, r, true, s);
    // Each in-band pair has lost its target or its report by now, so what this round assigns is a
    // biased miss.
    assign_round(pairs, truth, r, false, s);
    for (const TargetScore &t : s.targets) {
        s.detected += t.outcome == TargetOutcome::Detected ? 1 : 0;
        s.biased_misses += t.outcome == TargetOutcome::BiasedMiss ? 1 : 0;
    }
    s.false_targets = static_cast<unsigned>(std::count(s.truth_of_entry.begin(), s.truth_of_entry.end(), -1));
    return s;
}

// The order matters: delta uses the old mean, the last factor the new one. Adding 10, 12 and 17
// moves the mean through 10, 11 and 13 and m2_ through 0, 2 and 26, so spread() is sqrt(26 / 2),
// about 3.6.
void RunningSpread::add(double value)
{
    ++count_;
    const double delta = value - mean_;
    mean_ += delta / count_;
    m2_ += delta * (value - mean_);
}

double RunningSpread::spread() const { return count_ > 1 ? std::sqrt(std::max(0.0, m2_ / (count_ - 1))) : 0.0; }

// The reference is good only until the next new generation is added, because push_back may move
// the vector's elements.
SummaryAccumulator::Totals &SummaryAccumulator::totals(unsigned generation)
{
    for (Totals &t : generations_) {
        if (t.summary.generation == generation) {
            return t;
        }
    }
    generations_.push_back({});
    generations_.back().summary.generation = generation;
    return generations_.back();
}

void SummaryAccumulator::add(unsigned generation, const FrameScore *score, unsigned missed_truth)
{
    Totals &t = totals(generation);
    ++t.summary.frames;
    // The frame still counts in frames but not in scored_frames. The missed_truth targets raise
    // true_targets alone, so misses() grows by the same number.
    if (score == nullptr) {
        t.summary.true_targets += missed_truth;
        return;
    }
    ++t.summary.scored_frames;
    t.summary.true_targets += score->true_targets;
    t.summary.detected += score->detected;
    t.summary.biased_misses += score->biased_misses;
    t.summary.false_targets += score->false_targets;
    for (const TargetScore &target : score->targets) {
        if (target.entry < 0) {
            continue;
        }
        // Bias and spread take in biased misses too, while the error sum and maximum below are
        // kept to detections.
        t.signed_errors.add(target.error_mm);
        if (target.outcome == TargetOutcome::Detected) {
            t.error_sum += std::fabs(target.error_mm);
            t.summary.max_error_mm = std::max(t.summary.max_error_mm, std::fabs(target.error_mm));
        }
    }
}

std::vector<GenerationSummary> SummaryAccumulator::summaries() const
{
    std::vector<GenerationSummary> out;
    for (const Totals &t : generations_) {
        GenerationSummary s = t.summary;
        // Detections with errors of -30 and +50 mm give a mean error of 40 but a bias of 10, as
        // signs cancel only in the bias.
        s.mean_error_mm = s.detected > 0 ? t.error_sum / s.detected : 0.0;
        s.assigned = t.signed_errors.count();
        s.bias_mm = t.signed_errors.mean();
        s.spread_mm = t.signed_errors.spread();
        out.push_back(s);
    }
    return out;
}

}  // namespace tarnek::tool
