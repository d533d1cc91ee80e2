// How reported targets are scored against the truth of a scene, frame by frame and per generation.
#ifndef TARNEK_TOOLS_CORE_ANALYSIS_SCORING_H
#define TARNEK_TOOLS_CORE_ANALYSIS_SCORING_H

#include <string>
#include <vector>

#include "tarnek/tarnek_records.h"
#include "tools/core/scene/scene.h"

namespace tarnek::tool {

// A reported range counts as a detection of a true target when it is this close: 200 mm + 5 %.
double detection_tolerance_mm(double distance_mm);
// That rule in words: "a target is detected when a reported range lies within 200 mm + 5 % of its distance".
std::string detection_rule_text();

struct FrameScore {
    unsigned true_targets = 0;
    unsigned detected = 0;
    unsigned false_targets = 0;     // reported targets that detect no true target
    std::vector<double> errors;     // |reported - true| of each detection, mm
    std::vector<int> truth_of_entry;  // per reported entry: the true target it detects, or -1
    std::vector<int> nearest;       // per true target: the entry nearest to it, or -1 when none is reported
};

// Each true target is detected by the nearest reported range inside its band that no other target took.
FrameScore score_frame(const std::vector<TargetTruth> &truth, const TARNEK_range_results &results);

struct GenerationSummary {
    unsigned generation = 0;
    unsigned frames = 0;
    unsigned scored_frames = 0;  // frames whose truth is known and whose reply carried results
    unsigned true_targets = 0;
    unsigned detected = 0;
    unsigned false_targets = 0;
    double mean_error_mm = 0;
    double max_error_mm = 0;
    double requests_per_second = 0;
    unsigned misses() const { return true_targets - detected; }
};

// The per-generation summary, built frame by frame in constant memory.
class SummaryAccumulator {
public:
    // A frame of a generation; `score` is null when the frame could not be scored (no truth, or an
    // error reply, whose true targets count as missed when `missed_truth` is given).
    void add(unsigned generation, const FrameScore *score, unsigned missed_truth = 0);
    std::vector<GenerationSummary> summaries() const;

private:
    struct Totals {
        GenerationSummary summary;
        double error_sum = 0;
    };
    Totals &totals(unsigned generation);
    std::vector<Totals> generations_;  // in the order the generations first appear
};

}  // namespace tarnek::tool

#endif
