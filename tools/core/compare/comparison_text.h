// A comparison for people and programs: its text table, its JSON and its page with both sides' sweeps
// overlaid.
#ifndef TARNEK_TOOLS_CORE_COMPARE_COMPARISON_TEXT_H
#define TARNEK_TOOLS_CORE_COMPARE_COMPARISON_TEXT_H

#include <string>
#include <vector>

#include "tools/core/common/json.h"
#include "tools/core/compare/comparison.h"

namespace tarnek::tool {

// The sides, the table of every scene and generation (A, B and the change of each outcome) and the
// changed frames, as `tarnek compare` prints them.
std::string comparison_text(const std::string &input_name, const Comparison &c, const CompareSide &a,
                            const CompareSide &b);
// The same as one JSON object: sides, rows (each with a and b), changed frames and their counts.
json comparison_json(const std::string &input_name, const Comparison &c, const CompareSide &a, const CompareSide &b);
// One self-contained HTML page: the table, the changed frames, and per generation the sweep of both sides
// in one picture (A in circles, B in squares), or `pictures` in their place when given (a grid's);
// `worse` lines, when given, at its top.
std::string comparison_page(const std::string &input_name, const Comparison &c, const CompareSide &a,
                            const CompareSide &b, const std::vector<std::string> &worse,
                            const std::string &pictures = "");

}  // namespace tarnek::tool

#endif
