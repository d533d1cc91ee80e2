// The demo's built-in scenes, frame by frame.
#include "tools/core/scene/demo_scenes.h"

#include "tools/core/common/tool_error.h"

namespace tarnek::tool {

// Turns a scene's name and frame number into a Scene ready for synthesis; the name list and the
// comparisons below are kept apart, so a new scene needs an entry in both.
const std::vector<std::string> &demo_scene_names()
{
    static const std::vector<std::string> names{"near-to-far", "two-targets", "bright-ambient", "dark-target",
                                                "no-target", "near"};
    return names;
}

Scene demo_scene(const std::string &name, unsigned frame, unsigned frames, uint64_t seed)
{
    Scene s;
    s.xtalk = kCoverGlassXtalk;
    // Each frame draws its own noise, yet the same seed and frame repeat it: seed 2, frame 5 gives
    // 2000011.
    s.seed = seed * 1000003u + frame;
    // Runs from 0 at the first frame to 1 at the last; a single frame stays at 0 instead of
    // dividing by zero.
    const double f = frames > 1 ? static_cast<double>(frame) / (frames - 1) : 0.0;
    if (name == "near-to-far") {
        // Frame 2 of 5 has f = 0.5, so 3100 mm.
        s.targets = {{200.0 + f * 5800.0, 50.0}};
    } else if (name == "two-targets") {
        s.targets = {{1000.0, 20.0}, {5500.0, 90.0}};
    } else if (name == "bright-ambient") {
        s.targets = {{1500.0, 50.0}};
        s.ambient = 20000.0;
    } else if (name == "dark-target") {
        s.targets = {{1500.0, 5.0}};
    } else if (name == "no-target") {
        s.targets.clear();
    } else if (name == "near") {
        s.targets = {{800.0, 50.0}};
    } else {
        std::string names;
        for (const std::string &n : demo_scene_names()) {
            names += (names.empty() ? "" : ", ") + n;
        }
        throw UsageError("unknown scene '" + name + "' (scenes: " + names + ")");
    }
    return s;
}

}  // namespace tarnek::tool
