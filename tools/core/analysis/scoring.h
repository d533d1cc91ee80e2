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
// How reported ranges are given to true targets, in words, for the pages and the tables.
std::string assignment_rule_text();

// How one true target fared.
enum class TargetOutcome {
    Detected,    // a report was assigned to it inside its band
    BiasedMiss,  // a report was assigned to it, outside its band: seen, but too far off to count
    Missed,      // no report was left for it
};

struct TargetScore {
    TargetOutcome outcome = TargetOutcome::Missed;
    int entry = -1;       // the report assigned to it, or -1
    double error_mm = 0;  // reported minus true of that report
};

struct FrameScore {
    unsigned true_targets = 0;
    unsigned detected = 0;
    unsigned biased_misses = 0;
    unsigned false_targets = 0;         // reports assigned to no true target
    std::vector<TargetScore> targets;   // per true target, in the order of the truth
    std::vector<int> truth_of_entry;    // per reported entry: the true target it is assigned to, or -1
    unsigned misses() const { return true_targets - detected; }
};

// Reports and true targets are paired one to one, nearest first: first every pair whose report lies in
// the true target's band, then, for the true targets still without one, each with its nearest report
// left over, as a biased miss. Reports left after both rounds are false targets.
FrameScore score_frame(const std::vector<TargetTruth> &truth, const TARNEK_range_results &results);

// A running mean and standard deviation (Welford's), for errors gathered one at a time.
class RunningSpread {
public:
    void add(double value);
    unsigned count() const { return count_; }
    double mean() const { return count_ > 0 ? mean_ : 0.0; }
    // The sample standard deviation (n - 1), 0 for fewer than two values.
    double spread() const;

private:
    unsigned count_ = 0;
    double mean_ = 0;
    double m2_ = 0;
};

struct GenerationSummary {
    unsigned generation = 0;
    unsigned frames = 0;
    unsigned scored_frames = 0;  // frames whose truth is known and whose reply carried results
    unsigned true_targets = 0;
    unsigned detected = 0;
    unsigned biased_misses = 0;
    unsigned false_targets = 0;
    double mean_error_mm = 0;  // of the detections, |reported - true|
    double max_error_mm = 0;
    unsigned assigned = 0;     // detections and biased misses: the reports that bias and spread are of
    double bias_mm = 0;        // mean of reported - true over the assigned reports
    double spread_mm = 0;      // their standard deviation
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
        RunningSpread signed_errors;
    };
    Totals &totals(unsigned generation);
    std::vector<Totals> generations_;  // in the order the generations first appear
};

}  // namespace tarnek::tool

#endif
