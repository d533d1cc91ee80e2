// The built-in scenes that the demo plays: their names, and each frame of each of them.
#ifndef TARNEK_TOOLS_CORE_SCENE_DEMO_SCENES_H
#define TARNEK_TOOLS_CORE_SCENE_DEMO_SCENES_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/core/scene/scene.h"

namespace tarnek::tool {

// The most frames a scene is played with, per generation. The demo streams its frames, recording and
// capture, so its memory does not grow with them: the limit keeps the count of requests within the 32
// bits of a request's sequence number (with the six scenes and three generations), and is some days of a
// sensor at its frame rate.
constexpr unsigned kMaxDemoFrames = 10000000;
// Crosstalk events over the pulse in every scene: a cover glass over the sensor.
constexpr double kCoverGlassXtalk = 2000.0;

// The names of the built-in scenes, in the order the demo plays them.
const std::vector<std::string> &demo_scene_names();
// Frame `frame` of `frames` of a built-in scene; throws UsageError for an unknown name.
Scene demo_scene(const std::string &name, unsigned frame, unsigned frames, uint64_t seed);

}  // namespace tarnek::tool

#endif
