// A characterisation: every cell of a grid run on threads of its own, and the maximum range at which
// detection holds, per reflectance, ambient level, generation and crosstalk setting.
#ifndef TARNEK_TOOLS_CORE_CHARACTERISE_CHARACTERISE_H
#define TARNEK_TOOLS_CORE_CHARACTERISE_CHARACTERISE_H

#include <cstddef>
#include <functional>
#include <vector>

#include "tools/core/characterise/cell.h"
#include "tools/core/characterise/grid.h"
#include "tools/core/driver/driver_library.h"

namespace tarnek::tool {

// The detection levels whose maximum range is searched.
constexpr double kRangeLevels[] = {0.9, 0.5};
constexpr size_t kRangeLevelCount = sizeof kRangeLevels / sizeof kRangeLevels[0];

// The farthest distance at which detection stays at or above a level.
struct RangeAtLevel {
    double level = 0;
    bool found = false;       // some distance of the grid reaches the level
    double from_mm = 0;       // the nearest distance that reaches it
    double max_mm = 0;        // the last distance of the unbroken run of distances from there that do
    bool beyond_grid = false; // the run reaches the grid's farthest distance: the range is at least max_mm
};

// The maximum range of one reflectance, ambient level, generation and crosstalk setting.
struct MaxRangeRow {
    double reflectance = 0;
    double ambient = 0;
    unsigned generation = 0;
    bool crosstalk = false;
    std::vector<RangeAtLevel> levels;  // one per kRangeLevels, in that order
    double ambient_dmax_mm = 0;        // the library's ambient DMAX for the same settings, over all its frames
};

struct Characterisation {
    CharacteriseGrid grid;
    std::vector<CellRow> cells;                // in the order of cell_key
    std::vector<std::vector<FrameRow>> frames; // per cell, when asked for
    std::vector<MaxRangeRow> max_range;        // reflectance fastest, then ambient, generation, crosstalk
};

// Cells done so far, of all; called from the calling thread only.
using CharacteriseProgress = std::function<void(size_t done, size_t total)>;

// Runs every cell of a validated grid on `threads` threads (at least 1), each cell on one thread, so that
// the result is the same whatever their number. `keep_frames` keeps each frame's row. `overrides` change
// every frame's request as CharacteriseSetup says.
Characterisation characterise(const DriverLibrary &lib, const CharacteriseGrid &grid, unsigned threads,
                              bool keep_frames, const CharacteriseProgress &progress = nullptr,
                              const json &overrides = json::object());

// Detection per distance, in the order of the grid's distances, to the range at `level`: the distances
// are taken nearest first; the run starts at the first that reaches the level and ends before the first
// after it that does not.
RangeAtLevel range_at_level(const std::vector<double> &distances_mm, const std::vector<double> &detection,
                            double level);

// The maximum-range table of the cells of a grid.
std::vector<MaxRangeRow> max_range_rows(const CharacteriseGrid &grid, const std::vector<CellRow> &cells);

}  // namespace tarnek::tool

#endif
