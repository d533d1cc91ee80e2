// Text for people: printf-style formatting into a string, numbers as a person writes them, the ranges
// that messages name, and messages as a terminal may show them.
#ifndef TARNEK_TOOLS_CORE_COMMON_TEXT_H
#define TARNEK_TOOLS_CORE_COMMON_TEXT_H

#include <string>

namespace tarnek::tool {

std::string strprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// A number as a person writes it: "1500", "0.25", "1e+12"; never the six digits of %f, nor "inf" or
// "nan" (an infinite value is "more than 1e+308").
std::string format_number(double value);

// The range as messages give it: "1 to 10000", "more than 0 and at most 30000 mm".
std::string range_text(double min, double max, const std::string &unit, bool min_excluded = false);

// A unit after a number or range: " mm", or nothing for no unit.
std::string unit_suffix(const std::string &unit);

// A word for a POSIX shell, to paste into a command line: as it is when it holds only characters that no
// shell treats apart, else in single quotes ("it's" as 'it'\''s').
std::string shell_word(const std::string &word);

// A message as a terminal may show it: a control character or a byte that is no UTF-8 (a piece of a
// binary file that found its way into a message) is written as \xNN instead of being sent as it is.
std::string printable(const std::string &message);

}  // namespace tarnek::tool

#endif
