// A synthesised scene as JSON (the "scene" member of `tarnek scene` and the demo's recording), and its
// true targets read back from that JSON.
#ifndef TARNEK_TOOLS_CORE_SCENE_SCENE_JSON_H
#define TARNEK_TOOLS_CORE_SCENE_SCENE_JSON_H

#include <string>
#include <vector>

#include "tools/core/common/json.h"
#include "tools/core/scene/scene.h"

namespace tarnek::tool {

// The scene's parameters and its true targets with their phase and signal, as `tarnek scene` writes them.
json scene_to_json(const Scene &scene, const std::vector<TargetTruth> &truth);
// The histogram with its scene, as `tarnek scene --as histogram` writes it: {"scene": ..., "histogram": ...},
// the histogram with its reserved bytes.
json histogram_document(const Scene &scene, const SynthesisedScene &synthesised);
// The true targets alone, {distance_mm, reflectance, phase} each, as the demo's recording writes them.
json truth_to_json(const std::vector<TargetTruth> &truth);
// One true target, its values checked against the limits of a scene (a distance of more than 0 and at most
// 30000 mm, a reflectance of 0 to 100 %, a phase of 16 bits); `where` names it in messages ("truth[0]").
TargetTruth checked_truth(double distance, double reflectance, double phase, double signal_events,
                          const std::string &where);
// True targets from their JSON array ({distance_mm, reflectance, phase}, as scene_to_json and the demo's
// recording write them); `what` names the array in messages.
std::vector<TargetTruth> truth_from_json(const json &targets, const std::string &what);
// The true targets of a scene's JSON (its "targets").
std::vector<TargetTruth> truth_from_scene_json(const json &scene, const std::string &what);

}  // namespace tarnek::tool

#endif
