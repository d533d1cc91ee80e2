// Detections, misses and false targets of a frame, and their sums per generation.
#include "tools/core/analysis/scoring.h"

#include <algorithm>
#include <cmath>

namespace tarnek::tool {

// 5 % as a twentieth, so that the band's edge is exact at whole multiples of 20 mm (1000 mm: 250 mm).
double detection_tolerance_mm(double distance_mm) { return 200.0 + distance_mm / 20.0; }

std::string detection_rule_text()
{
    return "a target is detected when a reported range lies within 200 mm + 5 % of its distance";
}

FrameScore score_frame(const std::vector<TargetTruth> &truth, const TARNEK_range_results &r)
{
    FrameScore s;
    const unsigned count = std::min<unsigned>(r.entry_count, TARNEK_MAX_ENTRIES);
    s.truth_of_entry.assign(count, -1);
    for (size_t t = 0; t < truth.size(); ++t) {
        const double distance = truth[t].target.distance_mm;
        ++s.true_targets;
        int best = -1;
        int nearest = -1;
        for (unsigned i = 0; i < count; ++i) {
            const double e = std::fabs(r.entries[i].peak_range_mm - distance);
            if (nearest < 0 || e < std::fabs(r.entries[nearest].peak_range_mm - distance)) {
                nearest = static_cast<int>(i);
            }
            if (s.truth_of_entry[i] < 0 && e <= detection_tolerance_mm(distance) &&
                (best < 0 || e < std::fabs(r.entries[best].peak_range_mm - distance))) {
                best = static_cast<int>(i);
            }
        }
        s.nearest.push_back(nearest);
        if (best >= 0) {
            s.truth_of_entry[static_cast<size_t>(best)] = static_cast<int>(t);
            ++s.detected;
            s.errors.push_back(std::fabs(r.entries[best].peak_range_mm - distance));
        }
    }
    s.false_targets = static_cast<unsigned>(std::count(s.truth_of_entry.begin(), s.truth_of_entry.end(), -1));
    return s;
}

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
    if (score == nullptr) {
        t.summary.true_targets += missed_truth;
        return;
    }
    ++t.summary.scored_frames;
    t.summary.true_targets += score->true_targets;
    t.summary.detected += score->detected;
    t.summary.false_targets += score->false_targets;
    for (double e : score->errors) {
        t.error_sum += e;
        t.summary.max_error_mm = std::max(t.summary.max_error_mm, e);
    }
}

std::vector<GenerationSummary> SummaryAccumulator::summaries() const
{
    std::vector<GenerationSummary> out;
    for (const Totals &t : generations_) {
        GenerationSummary s = t.summary;
        s.mean_error_mm = s.detected > 0 ? t.error_sum / s.detected : 0.0;
        out.push_back(s);
    }
    return out;
}

}  // namespace tarnek::tool
