// Command-line options that describe a grid of scenes, shared by `tarnek characterise` and `tarnek compare --grid`.
#ifndef TARNEK_TOOLS_CLI_GRID_OPTIONS_H
#define TARNEK_TOOLS_CLI_GRID_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/core/characterise/characterise.h"
#include "tools/core/characterise/grid.h"

namespace tarnek::tool {

struct GridOptions {
    std::vector<std::string> distances;
    std::vector<std::string> reflectances;
    std::vector<std::string> ambients;
    std::vector<unsigned> generations;
    std::string crosstalk = "off";
    unsigned frames = 100;
    uint64_t seed = 1;
    unsigned threads = 0;  // 0: every core
};

// Adds the grid's options to `cmd` and returns them, so that a command can make them need another option.
std::vector<CLI::Option *> add_grid_options(CLI::App &cmd, GridOptions &o);
// The grid the options describe (the default grid's axes where an option was not given), validated.
CharacteriseGrid grid_from_options(const GridOptions &o);
// The threads `--threads` asks for, or one per core.
unsigned grid_threads(const GridOptions &o);
// A bar on standard error, redrawn in place, only when standard error is a terminal; `what` precedes it.
CharacteriseProgress grid_progress_bar(const std::string &what = "");

}  // namespace tarnek::tool

#endif
