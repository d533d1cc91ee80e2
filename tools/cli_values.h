// Range checks of the numbers on the command line, whose messages name the allowed range, and the plain
// formatting of numbers in messages.
#ifndef TARNEK_TOOLS_CLI_VALUES_H
#define TARNEK_TOOLS_CLI_VALUES_H

#include <cstdint>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace tarnek::tool {

// A whole number from `min` to `max`, e.g. "--frames: 0 is out of range (1 to 10000)". `unit`, when given,
// follows the range in the message.
CLI::Validator whole_number(int64_t min, uint64_t max, const std::string &unit = "");
// A real number from `min` to `max` (above `min` when `min_excluded`), e.g.
// "--ambient: 1e+12 is out of range (0 to 1000000 events per bin)".
CLI::Validator real_number(double min, double max, const std::string &unit = "", bool min_excluded = false);

// One of the given words, e.g. "--scale: 'cubic' is not one of linear, ambient, log".
CLI::Validator one_of(const std::vector<std::string> &words);

// The range as messages give it: "1 to 10000", "more than 0 and at most 30000 mm".
std::string range_text(double min, double max, const std::string &unit, bool min_excluded = false);

// A number as a person writes it: "1500", "0.25", "1e+12"; never the six digits of %f.
std::string format_number(double value);

}  // namespace tarnek::tool

#endif
