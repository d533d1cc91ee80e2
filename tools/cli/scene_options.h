// Command-line options that describe a scene, shared by `tarnek scene` and `tarnek plot`.
#ifndef TARNEK_TOOLS_CLI_SCENE_OPTIONS_H
#define TARNEK_TOOLS_CLI_SCENE_OPTIONS_H

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/core/scene/scene.h"
#include "tools/core/wire/record_json.h"

namespace tarnek::tool {

struct SceneOptions {
    Scene scene;
    std::vector<std::string> targets;  // "DISTANCE_MM[:REFLECTANCE_PERCENT]"
    std::vector<unsigned> group_codes;
    unsigned vcsel_period = 5;
    bool no_noise = false;
};

// Adds the scene options to `cmd` and returns them, for a command that must know which were given.
std::vector<CLI::Option *> add_scene_options(CLI::App &cmd, SceneOptions &o);
// The first of `options` given on the command line, as the user wrote its name ("--target"); null when
// none was.
const CLI::Option *first_given(const std::vector<CLI::Option *> &options);
// The scene the options describe, with every value checked.
Scene scene_from_options(const SceneOptions &o);
// Parses "1200" or "1200:50" into a target.
Target parse_target(const std::string &text);

}  // namespace tarnek::tool

#endif
