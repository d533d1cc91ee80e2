// The scene of a synthesised histogram as JSON, and the true targets read back from it.
#include "tools/core/scene/scene_json.h"

#include "tools/core/common/text.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/wire/record_json.h"

namespace tarnek::tool {

json truth_to_json(const std::vector<TargetTruth> &truth)
{
    json out = json::array();
    for (const TargetTruth &t : truth) {
        out.push_back({{"distance_mm", t.target.distance_mm}, {"reflectance", t.target.reflectance},
                       {"phase", t.phase}});
    }
    return out;
}

json histogram_document(const Scene &scene, const SynthesisedScene &synthesised)
{
    return {{"scene", scene_to_json(scene, synthesised.truth)},
            {"histogram", to_json(histogram_layout(), synthesised.histogram)}};
}

json scene_to_json(const Scene &scene, const std::vector<TargetTruth> &truth)
{
    json targets = json::array();
    for (const TargetTruth &t : truth) {
        targets.push_back({{"distance_mm", t.target.distance_mm},
                           {"reflectance", t.target.reflectance},
                           {"phase", t.phase},
                           {"signal_events", t.signal_events}});
    }
    return {{"targets", targets},
            {"ambient", scene.ambient},
            {"signal_scale", scene.signal_scale},
            {"xtalk", scene.xtalk},
            {"range_gain", scene.range_gain},
            {"range_offset_mm", scene.range_offset_mm},
            {"noise", scene.noise},
            {"seed", scene.seed}};
}

TargetTruth checked_truth(double distance, double reflectance, double phase, double signal_events,
                          const std::string &where)
{
    if (!(phase >= 0 && phase <= 65535)) {
        throw ToolError(where + ".phase: " + format_number(phase) + " is out of range (0 to 65535)");
    }
    // The limits of a scene's targets, so that what is drawn and summed from the truth stays finite.
    if (!(distance > 0 && distance <= kMaxDistanceMm)) {
        throw ToolError(where + ".distance_mm: " + format_number(distance) + " is out of range (" +
                        range_text(0, kMaxDistanceMm, "mm", true) + ")");
    }
    if (!(reflectance >= 0 && reflectance <= 100)) {
        throw ToolError(where + ".reflectance: " + format_number(reflectance) + " is out of range (" +
                        range_text(0, 100, "%") + ")");
    }
    return {{distance, reflectance}, static_cast<uint16_t>(phase), signal_events};
}

std::vector<TargetTruth> truth_from_json(const json &targets, const std::string &what)
{
    if (!targets.is_array()) {
        throw ToolError(what + ": expected an array of targets");
    }
    std::vector<TargetTruth> out;
    for (size_t i = 0; i < targets.size(); ++i) {
        const json &t = targets[i];
        const std::string where = what + "[" + std::to_string(i) + "]";
        auto number = [&](const char *name) {
            if (!t.is_object() || !t.contains(name) || !t[name].is_number()) {
                throw ToolError(where + ": expected a number \"" + name + "\"");
            }
            return t[name].get<double>();
        };
        const double phase = number("phase");
        const double distance = number("distance_mm");
        const double reflectance = number("reflectance");
        out.push_back(checked_truth(distance, reflectance, phase,
                                    t.is_object() && t.contains("signal_events") && t["signal_events"].is_number()
                                        ? t["signal_events"].get<double>()
                                        : 0.0,
                                    where));
    }
    return out;
}

std::vector<TargetTruth> truth_from_scene_json(const json &scene, const std::string &what)
{
    if (!scene.is_object() || !scene.contains("targets")) {
        throw ToolError(what + ": expected an object with an array \"targets\"");
    }
    return truth_from_json(scene["targets"], what + ".targets");
}

}  // namespace tarnek::tool
