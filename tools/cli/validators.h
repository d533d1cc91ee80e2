// Range checks of the numbers and words on the command line, whose messages name the allowed range, and
// the strict reading of decimal numbers.
#ifndef TARNEK_TOOLS_CLI_VALIDATORS_H
#define TARNEK_TOOLS_CLI_VALIDATORS_H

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

// A number written in decimal, as a person writes a distance or an amount: "1500", "-2.5", "1e6", ".5".
// False for anything else, hex floats ("0x10"), "inf" and "nan" included. A value beyond the range of
// a double is still a number (infinite), for the range check to refuse by the text as written.
bool parse_decimal(const std::string &text, double *value);

// One of the given words, e.g. "--scale: 'cubic' is not one of linear, ambient, log".
CLI::Validator one_of(const std::vector<std::string> &words);

}  // namespace tarnek::tool

#endif
