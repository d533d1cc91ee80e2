// The report's totals, frame by frame.
#include "tools/core/report/page_totals.h"

#include <algorithm>

#include "tools/core/analysis/series_frames.h"
#include "tools/core/scene/scene.h"

namespace tarnek::tool {
namespace {

// Fine buckets of the aggregate sweep: 10 mm up to the farthest distance a scene may have.
constexpr double kSweepBucketMm = 10.0;
// Scenes named apart in the summary; more are counted under "other scenes".
constexpr size_t kMaxScenes = 256;

}  // namespace

PageTotals::PageTotals() : sweep(kSweepBucketMm, kMaxDistanceMm) {}

int PageTotals::scene_index(const std::string &scene)
{
    if (scene.empty()) {
        return -1;
    }
    const auto it = std::find(scenes.begin(), scenes.end(), scene);
    if (it != scenes.end()) {
        return static_cast<int>(it - scenes.begin());
    }
    if (scenes.size() >= kMaxScenes) {
        return -1;
    }
    scenes.push_back(scene);
    per_scene.emplace_back();
    return static_cast<int>(scenes.size() - 1);
}

int PageTotals::add(const FrameExchange &f, const FrameAnalysis &a)
{
    const int scene = add_scores(f, a);
    add_frame_to_series(series, f, static_cast<double>(frames));
    return scene;
}

int PageTotals::add_scores(const FrameExchange &f, const FrameAnalysis &a)
{
    ++frames;
    mismatches += a.agrees ? 0 : 1;
    error_replies += a.reply_ok ? 0 : 1;
    const int scene = scene_index(f.scene);
    // An error reply misses every true target of its frame.
    const unsigned missed = !a.reply_ok && f.truth_known ? static_cast<unsigned>(f.truth.size()) : 0;
    totals.add(a.generation, a.scored ? &a.score : nullptr, missed);
    if (scene >= 0) {
        per_scene[static_cast<size_t>(scene)].add(a.generation, a.scored ? &a.score : nullptr, missed);
    }
    if (f.truth_known) {
        add_scored_frame(sweep, a.generation, f.truth, a.scored ? &a.score : nullptr, a.results);
    }
    return scene;
}

}  // namespace tarnek::tool
