// The grid of a characterisation: its axes, its cells in a fixed order, the scene and seed of each frame.
#ifndef TARNEK_TOOLS_CORE_CHARACTERISE_GRID_H
#define TARNEK_TOOLS_CORE_CHARACTERISE_GRID_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/core/scene/scene.h"

namespace tarnek::tool {

// The most cells and frames a grid may hold: a grid beyond them is a mistake of its axes, not a run.
constexpr size_t kMaxCharacteriseCells = 100000;
constexpr unsigned kMaxCharacteriseFrames = 100000;
constexpr uint64_t kMaxCharacteriseFramesTotal = 100000000;

struct CharacteriseGrid {
    std::vector<double> distances_mm;
    std::vector<double> reflectances;  // percent
    std::vector<double> ambients;      // ambient events per bin of one group
    std::vector<unsigned> generations;
    // Off: no crosstalk in the scene, compensation off. On: the cover glass's crosstalk in the scene,
    // compensated over the shape and plane of an offline crosstalk calibration, as the demo ranges.
    std::vector<bool> crosstalk;
    unsigned frames = 100;  // seeded frames per cell
    uint64_t seed = 1;
    Scene base;  // sensor timing, signal scale and range conversion every cell shares
};

// The settings of one cell.
struct CellKey {
    double distance_mm = 0;
    double reflectance = 0;
    double ambient = 0;
    unsigned generation = 0;
    bool crosstalk = false;
};

// 24 distances (250 to 6000 mm) x 4 reflectances (5, 17, 50, 88 %) x 3 ambient levels (200, 1000, 5000
// events per bin) x 3 generations x crosstalk off, 100 frames per cell.
CharacteriseGrid default_characterise_grid();

// Throws UsageError for an empty axis, a value outside the scene's limits, a repeated value or a grid
// beyond the limits above.
void validate_grid(const CharacteriseGrid &grid);

size_t cell_count(const CharacteriseGrid &grid);
// Cell `index` of the grid, the distance varying fastest, then reflectance, ambient, generation and
// crosstalk: the order of every table.
CellKey cell_key(const CharacteriseGrid &grid, size_t index);

// The seed of a frame: from the grid's seed, the cell's scene (not its generation, so that every
// generation ranges the same histograms) and the frame, whatever the rest of the grid.
uint64_t frame_seed(uint64_t grid_seed, const CellKey &key, unsigned frame);

// The scene of a frame: one target of the cell's distance and reflectance in the cell's ambient light.
Scene frame_scene(const CharacteriseGrid &grid, const CellKey &key, unsigned frame);

}  // namespace tarnek::tool

#endif
