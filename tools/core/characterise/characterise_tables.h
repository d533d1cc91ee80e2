// The tables of a characterisation: the cells, the maximum range and the frames as CSV, all as JSON.
#ifndef TARNEK_TOOLS_CORE_CHARACTERISE_CHARACTERISE_TABLES_H
#define TARNEK_TOOLS_CORE_CHARACTERISE_CHARACTERISE_TABLES_H

#include <string>

#include "tools/core/characterise/characterise.h"
#include "tools/core/common/json.h"

namespace tarnek::tool {

// One line per cell, in the order of the grid, with a header line.
std::string cells_csv(const Characterisation &c);
// One line per reflectance, ambient level, generation and crosstalk setting, with a header line.
std::string max_range_csv(const Characterisation &c);
// One line per true target of every frame of every cell: the cell's settings, the frame and its seed, the
// true distance and the report assigned to it, so that every number of the cells can be recomputed.
// Empty without the frames kept.
std::string frames_csv(const Characterisation &c);
// One cell as an object of the document's "cells": its settings, then every number of its CSV line.
json cell_json(const CellRow &r);
// The grid, the rules the numbers follow, the cells and the maximum range, in one document.
json characterisation_json(const Characterisation &c);

// How the numbers are made, in words, for the tables and the pictures.
std::string characterise_rules_text();

}  // namespace tarnek::tool

#endif
