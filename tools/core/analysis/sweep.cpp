// Sweeps of reported against true range: their buckets, and a scene swept offline.
#include "tools/core/analysis/sweep.h"

#include <algorithm>
#include <cmath>

#include "tools/core/process/process_runner.h"
#include "tools/core/process/requests.h"
#include "tools/core/wire/record_bytes.h"

namespace tarnek::tool {

// Groups reported ranges by true range, per generation, and can produce such samples by running
// synthesised scenes. scene_sweep calls offline_sweep for each generation; that builds, runs and
// scores one scene per distance, and add_scored_frame passes each true target to
// SweepAccumulator::add. series() then returns the filled buckets. The extra bucket gives max_mm
// itself a place: 4000 mm in steps of 100 makes 41 buckets, with indices 0 to 40.
SweepAccumulator::SweepAccumulator(double bucket_mm, double max_mm)
    : bucket_mm_(bucket_mm > 0 ? bucket_mm : 1.0),
      bucket_count_(static_cast<size_t>(std::min(1e9, std::ceil(std::max(max_mm, 1.0) / (bucket_mm > 0 ? bucket_mm : 1.0)))) + 1)
{
}

void SweepAccumulator::add(unsigned generation, double true_mm, const int *reported_mm)
{
    Generation *g = nullptr;
    for (Generation &candidate : generations_) {
        if (candidate.generation == generation) {
            g = &candidate;
        }
    }
    if (g == nullptr) {
        generations_.push_back({generation, {}});
        g = &generations_.back();
    }
    // Negative distances go to the first bucket and those past the end to the last, but true_sum
    // and the error test use the unclamped value.
    const double clamped = std::max(0.0, true_mm);
    const size_t index = std::min(static_cast<size_t>(clamped / bucket_mm_), bucket_count_ - 1);
    SweepBucket &b = g->buckets[index];
    ++b.samples;
    b.true_sum += true_mm;
    max_true_ = std::max(max_true_, true_mm);
    if (reported_mm == nullptr) {
        ++b.misses;
        return;
    }
    const double r = *reported_mm;
    b.reported_min = b.reported == 0 ? r : std::min(b.reported_min, r);
    b.reported_max = b.reported == 0 ? r : std::max(b.reported_max, r);
    ++b.reported;
    b.reported_sum += r;
    // An out-of-band report counts both as reported and as a miss, so the two can add up to more
    // than samples. For 1000 mm true and 1300 mm reported, the error of 300 exceeds 250.
    if (std::fabs(r - true_mm) > detection_tolerance_mm(true_mm)) {
        ++b.misses;
    }
}

std::vector<SweepSeries> SweepAccumulator::series() const
{
    std::vector<const Generation *> order;
    for (const Generation &g : generations_) {
        order.push_back(&g);
    }
    // Generations are stored in the order they first appeared; sorting pointers orders the output
    // without copying or moving the stored buckets.
    std::sort(order.begin(), order.end(), [](const Generation *a, const Generation *b) { return a->generation < b->generation; });
    std::vector<SweepSeries> out;
    for (const Generation *g : order) {
        SweepSeries s;
        s.generation = g->generation;
        for (const auto &kv : g->buckets) {
            s.buckets.push_back(kv.second);
        }
        out.push_back(s);
    }
    return out;
}

void add_scored_frame(SweepAccumulator &sweep, unsigned generation, const std::vector<TargetTruth> &truth,
                      const FrameScore *score, const TARNEK_range_results &results)
{
    for (size_t t = 0; t < truth.size(); ++t) {
        // With no score every true target gets -1 and is added as a miss, and results is not read.
        const int entry = score != nullptr && t < score->targets.size() ? score->targets[t].entry : -1;
        const int range = entry >= 0 ? results.entries[entry].peak_range_mm : 0;
        sweep.add(generation, truth[t].target.distance_mm, entry >= 0 ? &range : nullptr);
    }
}

void offline_sweep(const DriverLibrary &lib, const Scene &base, const std::vector<double> &distances,
                   uint8_t generation, SweepAccumulator &sweep)
{
    // Each distance gets its own seed, and each call starts again from base.seed, so sweeps of
    // several generations are given the same scenes.
    uint64_t seed = base.seed;
    for (double d : distances) {
        Scene scene = base;
        scene.seed = seed++;
        // One target replaces all those of the base scene, keeping the first one's reflectance, or
        // 50.0 if there was none.
        scene.targets = {{d, base.targets.empty() ? 50.0 : base.targets.front().reflectance}};
        const SynthesisedScene synthesised = synthesise(lib, scene);
        const ProcessResult result = run_process(lib, scene_request(scene, synthesised.histogram, generation));
        const auto results = record_of<TARNEK_range_results>(result.outputs.at("results"));
        const FrameScore score = score_frame(synthesised.truth, results);
        // A failed run passes null, so its distance is recorded as a miss rather than dropped from
        // the sweep.
        add_scored_frame(sweep, generation, synthesised.truth, result.status == TARNEK_STATUS_OK ? &score : nullptr,
                         results);
    }
}

std::vector<double> sweep_distances(double from_mm, double to_mm, double step_mm)
{
    std::vector<double> distances;
    // Needs a step_mm above 0 to end. The small slack keeps the last distance despite rounding:
    // 0.1 added three times comes out slightly above 0.3. A from_mm beyond to_mm gives an empty
    // list.
    for (double d = from_mm; d <= to_mm + 1e-9; d += step_mm) {
        distances.push_back(d);
    }
    return distances;
}

std::vector<SweepSeries> scene_sweep(const DriverLibrary &lib, Scene base, double from_mm, double to_mm,
                                     double step_mm, double reflectance, const std::vector<unsigned> &generations)
{
    // This hands the reflectance to offline_sweep, which reads it from the first target and
    // replaces the distance. base is a copy, so the caller's scene is unchanged.
    base.targets = {{from_mm, reflectance}};
    const std::vector<double> distances = sweep_distances(from_mm, to_mm, step_mm);
    // One bucket per distance: the picture shows every sample.
    SweepAccumulator sweep(step_mm / 2, to_mm);
    for (unsigned g : generations) {
        offline_sweep(lib, base, distances, static_cast<uint8_t>(g), sweep);
    }
    return sweep.series();
}

}  // namespace tarnek::tool
