// A grid of scenes characterised on both sides: its cells as the rows of a comparison, and the frames of
// each cell, which both sides range from the same seeds, compared one by one.
#ifndef TARNEK_TOOLS_CORE_COMPARE_GRID_COMPARISON_H
#define TARNEK_TOOLS_CORE_COMPARE_GRID_COMPARISON_H

#include <cstddef>
#include <string>

#include "tools/core/characterise/characterise.h"
#include "tools/core/characterise/grid.h"
#include "tools/core/compare/comparison.h"

namespace tarnek::tool {

struct GridComparison {
    Comparison comparison;  // a row per cell, in the grid's order
    Characterisation a;     // each side's characterisation, for its pictures
    Characterisation b;
};

// Each side characterises the validated grid with its build and overrides on `threads` threads; a
// progress, when given, is told of each side's cells. At most `max_listed` changed frames are kept.
// Throws ToolError when a side's overrides do not fit the request's records.
GridComparison compare_grid(const CharacteriseGrid &grid, const CompareSide &a, const CompareSide &b,
                            unsigned threads, size_t max_listed, const CharacteriseProgress &progress_a = nullptr,
                            const CharacteriseProgress &progress_b = nullptr);

// The comparison of two characterisations of one grid that kept their frames, however their cells were
// run (on threads here, or a cell at a time elsewhere and put together): what compare_grid compares.
Comparison compare_characterisations(const Characterisation &a, const Characterisation &b, size_t max_listed);

// The name of a cell in the comparison's rows: "1000 mm, 17 %, ambient 1000" (", crosstalk on" when it
// has it); its generation is the row's own.
std::string cell_name(const CellKey &key);

// What the comparison of a grid is of, as its text and JSON name the input: "a grid of 864 cells x 100
// frames".
std::string grid_input_name(const GridComparison &g);

}  // namespace tarnek::tool

#endif
