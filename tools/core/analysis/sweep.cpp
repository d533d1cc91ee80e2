// Sweeps of reported against true range: their buckets, and a scene swept offline.
#include "tools/core/analysis/sweep.h"

#include <algorithm>
#include <cmath>

#include "tools/core/analysis/scoring.h"
#include "tools/core/process/process_runner.h"
#include "tools/core/process/requests.h"
#include "tools/core/wire/record_bytes.h"

namespace tarnek::tool {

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

bool nearest_range(const TARNEK_range_results &results, double truth_mm, int *range_mm)
{
    bool found = false;
    double best = 0;
    for (unsigned i = 0; i < std::min<unsigned>(results.entry_count, TARNEK_MAX_ENTRIES); ++i) {
        const double error = std::fabs(results.entries[i].peak_range_mm - truth_mm);
        if (!found || error < best) {
            found = true;
            best = error;
            *range_mm = results.entries[i].peak_range_mm;
        }
    }
    return found;
}

void offline_sweep(const DriverLibrary &lib, const Scene &base, const std::vector<double> &distances,
                   uint8_t generation, SweepAccumulator &sweep)
{
    uint64_t seed = base.seed;
    for (double d : distances) {
        Scene scene = base;
        scene.seed = seed++;
        scene.targets = {{d, base.targets.empty() ? 50.0 : base.targets.front().reflectance}};
        const ProcessResult result = run_process(lib, scene_request(lib, scene, generation));
        int range = 0;
        const bool reported =
            result.status == TARNEK_STATUS_OK && nearest_range(record_of<TARNEK_range_results>(result.outputs.at("results")), d, &range);
        sweep.add(generation, d, reported ? &range : nullptr);
    }
}

std::vector<double> sweep_distances(double from_mm, double to_mm, double step_mm)
{
    std::vector<double> distances;
    for (double d = from_mm; d <= to_mm + 1e-9; d += step_mm) {
        distances.push_back(d);
    }
    return distances;
}

std::vector<SweepSeries> scene_sweep(const DriverLibrary &lib, Scene base, double from_mm, double to_mm,
                                     double step_mm, double reflectance, const std::vector<unsigned> &generations)
{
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
