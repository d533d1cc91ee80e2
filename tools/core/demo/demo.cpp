// The demo run: crosstalk calibration, then every scene frame by frame with each generation, then the
// ambient-DMAX and dual-reflectance processes, all through the service.
#include "tools/core/demo/demo.h"

#include <chrono>
#include <cstdint>

#include "tools/core/analysis/summary_table.h"
#include "tools/core/common/text.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/demo/demo_lines.h"
#include "tools/core/demo/demo_session.h"
#include "tools/core/demo/demo_steps.h"
#include "tools/core/scene/demo_scenes.h"

namespace tarnek::tool {
namespace {

// The requests of a run besides its frames: the crosstalk calibration, two ambient DMAX, one dual reflectance.
constexpr uint64_t kDemoOtherRequests = 4;

// The scenes the options name; by default every built-in scene but the last, the demo's short one.
std::vector<std::string> scenes_to_play(const DemoOptions &o)
{
    return o.scenes.empty() ? std::vector<std::string>(demo_scene_names().begin(), demo_scene_names().end() - 1)
                            : o.scenes;
}

}  // namespace

void validate_demo(const DemoOptions &o)
{
    if (o.frames == 0 || o.frames > kMaxDemoFrames) {
        throw UsageError("--frames: " + std::to_string(o.frames) + " is out of range (1 to " +
                         std::to_string(kMaxDemoFrames) + ")");
    }
    if (o.generations.empty()) {
        throw UsageError("--generation: name at least one of 2, 3, 4");
    }
    for (unsigned g : o.generations) {
        if (g < 2 || g > 4) {
            throw UsageError("--generation: " + std::to_string(g) + " is out of range (2 to 4)");
        }
    }
    for (const std::string &s : o.scenes) {
        demo_scene(s, 0, 1, 0);
    }
    // Every request carries its number in 32 bits, and so do the counts of the run.
    const uint64_t frames = uint64_t{o.frames} * o.generations.size() * scenes_to_play(o).size();
    const uint64_t most = UINT32_MAX - kDemoOtherRequests;
    if (frames > most) {
        throw UsageError("the run would send " + std::to_string(frames) + " frames, more than the " +
                         std::to_string(most) + " a request's 32-bit sequence number counts: give fewer frames, "
                         "scenes or generations");
    }
}

DemoSummary run_demo(const DriverLibrary &lib, const DemoOptions &o, std::ostream &out, RecordingOutput *record)
{
    validate_demo(o);
    const std::vector<std::string> scenes = scenes_to_play(o);
    DemoSession session(lib, record);
    out << service_line(lib.path(), session.ping()) << std::flush;
    const Calibration calibration = calibrate(lib, session, o.seed);
    out << calibration_line(calibration.xtalk.shape, calibration.plane) << std::flush;
    out << frame_legend() << std::flush;
    const auto start = std::chrono::steady_clock::now();
    DemoSummary summary;
    summary.generations = play_scenes(lib, session, o, scenes, calibration, out);
    run_ambient_dmax(lib, session, o.seed, out);
    run_dual_reflectance(lib, session, o.seed, out);
    summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    summary.requests = session.count();
    out << "\n" << summary_table(summary.generations);
    out << strprintf("%u requests in %.3f s\n", summary.requests, summary.seconds) << std::flush;
    return summary;
}

json summary_to_json(const DemoSummary &summary)
{
    json gens = json::array();
    for (const GenerationSummary &g : summary.generations) {
        gens.push_back({{"generation", g.generation},
                        {"frames", g.frames},
                        {"true_targets", g.true_targets},
                        {"detected", g.detected},
                        {"biased_misses", g.biased_misses},
                        {"false_targets", g.false_targets},
                        {"mean_error_mm", g.mean_error_mm},
                        {"max_error_mm", g.max_error_mm},
                        {"bias_mm", g.bias_mm},
                        {"spread_mm", g.spread_mm},
                        {"requests_per_second", g.requests_per_second}});
    }
    return {{"generations", gens}, {"requests", summary.requests}, {"seconds", summary.seconds}};
}

}  // namespace tarnek::tool
