// Reported against true range: each true target with the report assigned to it (scoring.h), gathered per
// generation in buckets of true distance, from a report's frames or from a scene swept offline.
#ifndef TARNEK_TOOLS_CORE_ANALYSIS_SWEEP_H
#define TARNEK_TOOLS_CORE_ANALYSIS_SWEEP_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tarnek/tarnek_records.h"
#include "tools/core/analysis/scoring.h"
#include "tools/core/driver/driver_library.h"
#include "tools/core/scene/scene.h"

namespace tarnek::tool {

// Reported against true range of one generation, gathered in buckets of true distance so that its size
// is bounded whatever the number of frames.
struct SweepBucket {
    double true_sum = 0;   // of every sample, for the mean true distance
    unsigned samples = 0;  // true targets
    unsigned reported = 0; // samples with a report assigned to them
    double reported_sum = 0;
    double reported_min = 0;
    double reported_max = 0;
    unsigned misses = 0;   // samples without a reported range inside the detection band
};

struct SweepSeries {
    unsigned generation = 0;
    std::string label;  // the legend's words; empty for "generation N"
    unsigned look = 0;  // the generation whose marks and colour it is drawn in; 0 for its own
    std::vector<SweepBucket> buckets;  // ordered by distance, empty ones left out
};

class SweepAccumulator {
public:
    // Buckets of `bucket_mm` of true distance, up to `max_mm`; farther ones share the last bucket.
    SweepAccumulator(double bucket_mm, double max_mm);
    // One true target: the report assigned to it, if any; one outside the band counts as a miss too.
    void add(unsigned generation, double true_mm, const int *reported_mm);
    std::vector<SweepSeries> series() const;
    double max_true_mm() const { return max_true_; }

private:
    // Only the buckets that hold samples are kept: at most one per distinct distance, and never more
    // than the distance range holds buckets.
    struct Generation {
        unsigned generation;
        std::map<size_t, SweepBucket> buckets;
    };
    double bucket_mm_;
    size_t bucket_count_;
    std::vector<Generation> generations_;
    double max_true_ = 0;
};

// Every true target of a scored frame: its assigned report, or none.
void add_scored_frame(SweepAccumulator &sweep, unsigned generation, const std::vector<TargetTruth> &truth,
                      const FrameScore *score, const TARNEK_range_results &results);

// Reported against true range for one generation, run offline over the given distances.
void offline_sweep(const DriverLibrary &lib, const Scene &base, const std::vector<double> &distances,
                   uint8_t generation, SweepAccumulator &sweep);

// The distances of a sweep from `from_mm` to `to_mm` in steps of `step_mm`, both ends included.
std::vector<double> sweep_distances(double from_mm, double to_mm, double step_mm);

// One target of reflectance `reflectance` moved from `from_mm` to `to_mm` through `base`, run offline
// with each generation; a bucket per distance, so that every sample is shown.
std::vector<SweepSeries> scene_sweep(const DriverLibrary &lib, Scene base, double from_mm, double to_mm,
                                     double step_mm, double reflectance, const std::vector<unsigned> &generations);

}  // namespace tarnek::tool

#endif
