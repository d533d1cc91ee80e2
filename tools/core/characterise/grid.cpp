// The characterisation grid: its default, its checks, the order of its cells and the seeds of its frames.
#include "tools/core/characterise/grid.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "tools/core/common/text.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/scene/demo_scenes.h"

namespace tarnek::tool {
namespace {

// One step of splitmix64: a well-mixed 64-bit value of the state, the same on every platform.
uint64_t mix(uint64_t state, uint64_t value)
{
    // Unsigned arithmetic wraps by definition, which this relies on. The shifts fold high bits
    // into low ones, because a multiplication only carries changes upwards.
    uint64_t z = state + value + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Copies the representation instead of converting the number: a conversion to an integer would
// turn 0.5 and 0.7 both into 0 and give their cells the same seeds. memcpy also avoids the
// undefined behaviour of reading a double through an integer pointer.
uint64_t bits_of(double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Sorts a copy, because the order given by the caller decides the order of the cells. Sorting
// brings equal values together for adjacent_find: {5, 17, 5} becomes {5, 5, 17} and is refused. A
// repeated value would give two cells with the same key and the same frame seeds.
template <typename T>
void check_axis(const std::vector<T> &values, const std::string &name)
{
    if (values.empty()) {
        throw UsageError("characterise: " + name + ": no value given");
    }
    std::vector<T> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
        throw UsageError("characterise: " + name + ": a value is given twice");
    }
}

void check_range(const std::vector<double> &values, double min, double max, bool min_excluded,
                 const std::string &name, const std::string &unit)
{
    for (double v : values) {
        // The comparisons are written negated so that NaN, for which every comparison is false, is
        // refused as out of range.
        if (!(v <= max) || (min_excluded ? !(v > min) : !(v >= min))) {
            throw UsageError("characterise: " + name + ": " + format_number(v) + " is out of range (" +
                             range_text(min, max, unit, min_excluded) + ")");
        }
    }
}

}  // namespace

CharacteriseGrid default_characterise_grid()
{
    CharacteriseGrid g;
    // Counts in int, so each step is exact and 6000 is included. With the axes below this makes 24
    // x 4 x 3 x 3 x 1 = 864 cells, or 86400 frames at the default 100 per cell.
    for (int d = 250; d <= 6000; d += 250) {
        g.distances_mm.push_back(d);
    }
    g.reflectances = {5, 17, 50, 88};
    g.ambients = {200, 1000, 5000};
    g.generations = {2, 3, 4};
    g.crosstalk = {false};
    return g;
}

// Throws at the first problem found. The other functions here do not repeat these checks: cell_key
// would divide by zero on an empty axis.
void validate_grid(const CharacteriseGrid &grid)
{
    check_axis(grid.distances_mm, "distances");
    check_axis(grid.reflectances, "reflectances");
    check_axis(grid.ambients, "ambient levels");
    check_axis(grid.generations, "generations");
    check_axis(grid.crosstalk, "crosstalk settings");
    check_range(grid.distances_mm, 0, kMaxDistanceMm, true, "distance", "mm");
    check_range(grid.reflectances, 0, 100, true, "reflectance", "%");
    check_range(grid.ambients, 0, kMaxBinMean, false, "ambient", "events per bin");
    for (unsigned g : grid.generations) {
        if (g < 2 || g > 4) {
            throw UsageError("characterise: generation " + std::to_string(g) + " is out of range (2 to 4)");
        }
    }
    if (grid.frames < 1 || grid.frames > kMaxCharacteriseFrames) {
        throw UsageError("characterise: frames: " + std::to_string(grid.frames) + " is out of range (1 to " +
                         std::to_string(kMaxCharacteriseFrames) + ")");
    }
    // Multiplied step by step, each factor at most the limit, so that no product wraps.
    uint64_t cells = 1;
    for (size_t n : {grid.distances_mm.size(), grid.reflectances.size(), grid.ambients.size(),
                     grid.generations.size(), grid.crosstalk.size()}) {
        cells *= n;
        if (cells > kMaxCharacteriseCells) {
            throw UsageError("characterise: more than " + std::to_string(kMaxCharacteriseCells) +
                             " cells; use fewer values on an axis");
        }
    }
    // Both factors are at most 100000 by now, so the product is at most 10^10 and fits the 64 bits
    // of cells. A grid of 100000 cells passes with up to 1000 frames per cell.
    if (cells * grid.frames > kMaxCharacteriseFramesTotal) {
        throw UsageError("characterise: " + std::to_string(cells * grid.frames) + " frames, out of range (1 to " +
                         std::to_string(kMaxCharacteriseFramesTotal) + "); use fewer cells or --frames");
    }
}

// Multiplies without a check for overflow, so it counts on the limits that validate_grid enforces.
size_t cell_count(const CharacteriseGrid &grid)
{
    return grid.distances_mm.size() * grid.reflectances.size() * grid.ambients.size() * grid.generations.size() *
           grid.crosstalk.size();
}

// Reads the index as a number whose digits are the positions on the axes, the remainder giving one
// position and the quotient going on to the next axis. In the default grid, index 100 gives 100 %
// 24 = 4, so 1250 mm, and 100 / 24 = 4; then 4 % 4 = 0, so 5 %, and 4 / 4 = 1, so ambient 1000,
// generation 2, crosstalk off. The index must be below cell_count, as the last remainder would
// wrap a larger one.
CellKey cell_key(const CharacteriseGrid &grid, size_t index)
{
    CellKey k;
    k.distance_mm = grid.distances_mm[index % grid.distances_mm.size()];
    index /= grid.distances_mm.size();
    k.reflectance = grid.reflectances[index % grid.reflectances.size()];
    index /= grid.reflectances.size();
    k.ambient = grid.ambients[index % grid.ambients.size()];
    index /= grid.ambients.size();
    k.generation = grid.generations[index % grid.generations.size()];
    index /= grid.generations.size();
    k.crosstalk = grid.crosstalk[index % grid.crosstalk.size()];
    return k;
}

uint64_t frame_seed(uint64_t grid_seed, const CellKey &key, unsigned frame)
{
    // Each result is the state of the next step, so the order of the steps is part of the seed:
    // reordering them, or adding one, changes every frame of every run.
    uint64_t s = mix(grid_seed, bits_of(key.distance_mm));
    s = mix(s, bits_of(key.reflectance));
    s = mix(s, bits_of(key.ambient));
    s = mix(s, key.crosstalk ? 1 : 0);
    return mix(s, frame);
}

Scene frame_scene(const CharacteriseGrid &grid, const CellKey &key, unsigned frame)
{
    // Starts from a copy of the base, so the shared settings carry over, while targets, ambient,
    // crosstalk and seed are always replaced. The key's generation has no place in the scene.
    Scene scene = grid.base;
    scene.targets = {{key.distance_mm, key.reflectance}};
    scene.ambient = key.ambient;
    // Zero is written explicitly, so that a crosstalk set in the base scene does not reach a cell
    // whose crosstalk is off.
    scene.xtalk = key.crosstalk ? kCoverGlassXtalk : 0.0;
    scene.seed = frame_seed(grid.seed, key, frame);
    return scene;
}

}  // namespace tarnek::tool
