// Strict parsing and range checks of command-line numbers.
#include "cli_values.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "strprintf.h"

namespace tarnek::tool {
namespace {

// Builds the checks that options attach to their values, and the range texts used in messages.
// Each factory formats its range or word list once, then hands that text to CLI11 as the
// description and captures it in a lambda, which returns an empty string to accept a value and a
// message to refuse it. Whole numbers are checked as a sign and a magnitude so that 64-bit limits
// stay exact, while real numbers go through strtod and are compared as doubles.
std::string unit_suffix(const std::string &unit) { return unit.empty() ? "" : " " + unit; }

std::string integer_range_text(int64_t min, uint64_t max, const std::string &unit)
{
    return std::to_string(min) + " to " + std::to_string(max) + unit_suffix(unit);
}

// Digits with an optional sign, nothing else; the magnitude and sign separately, so that the whole
// range of both signed and unsigned 64-bit values is exact. False for anything else or an overflow.
bool parse_whole(const std::string &text, bool *negative, uint64_t *magnitude, bool *overflow)
{
    size_t i = 0;
    *negative = false;
    *overflow = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        *negative = text[i] == '-';
        ++i;
    }
    if (i == text.size()) {
        return false;
    }
    uint64_t v = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            return false;
        }
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, so v never wraps. With v at 1844674407370955161 the digit 5
        // still fits, giving exactly the 64-bit maximum, while the digit 6 is an overflow.
        if (v > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
            *overflow = true;  // out of every range; the caller says so
            // The magnitude is left unset on this path, so a caller has to look at overflow before
            // using it.
            return true;
        }
        v = v * 10 + digit;
    }
    *magnitude = v;
    return true;
}

bool whole_in_range(bool negative, uint64_t magnitude, int64_t min, uint64_t max)
{
    // "-0" is treated as 0. The cast of min is reached only when min is positive, so a negative
    // min cannot turn into a huge unsigned bound.
    if (!negative || magnitude == 0) {
        return magnitude <= max && (min <= 0 || magnitude >= static_cast<uint64_t>(min));
    }
    if (min >= 0) {
        return false;
    }
    // -magnitude >= min, with min negative: magnitude <= -min, computed without overflow.
    return magnitude <= static_cast<uint64_t>(-(min + 1)) + 1u;
}

}  // namespace

std::string format_number(double value)
{
    // Whole values below 1e15 are printed in full, because %g would give 1500000 as 1.5e+06. The
    // inner zero test makes -0 print as 0.
    if (std::isfinite(value) && std::fabs(value) < 1e15 && value == std::floor(value)) {
        return strprintf("%.0f", value == 0.0 ? 0.0 : value);
    }
    return strprintf("%g", value);
}

std::string range_text(double min, double max, const std::string &unit, bool min_excluded)
{
    if (min_excluded) {
        return "more than " + format_number(min) + " and at most " + format_number(max) + unit_suffix(unit);
    }
    return format_number(min) + " to " + format_number(max) + unit_suffix(unit);
}

CLI::Validator whole_number(int64_t min, uint64_t max, const std::string &unit)
{
    const std::string range = integer_range_text(min, max, unit);
    return CLI::Validator(
        [min, max, range](std::string &text) -> std::string {
            bool negative = false;
            bool overflow = false;
            uint64_t magnitude = 0;
            if (!parse_whole(text, &negative, &magnitude, &overflow)) {
                return "'" + text + "' is not a whole number (" + range + ")";
            }
            if (overflow || !whole_in_range(negative, magnitude, min, max)) {
                return text + " is out of range (" + range + ")";
            }
            return "";
        },
        range);
}

CLI::Validator real_number(double min, double max, const std::string &unit, bool min_excluded)
{
    const std::string range = range_text(min, max, unit, min_excluded);
    return CLI::Validator(
        [min, max, min_excluded, range](std::string &text) -> std::string {
            char *end = nullptr;
            errno = 0;
            const double v = text.empty() ? 0.0 : std::strtod(text.c_str(), &end);
            // strtod leaves end at the first character it cannot use, so "12mm" is refused here.
            // NaN is refused too, as it has no place in a range; an infinity goes on to the range
            // test.
            if (text.empty() || end == nullptr || *end != '\0' || std::isnan(v)) {
                return "'" + text + "' is not a number (" + range + ")";
            }
            if (!(min_excluded ? v > min : v >= min) || !(v <= max)) {
                return text + " is out of range (" + range + ")";
            }
            return "";
        },
        range);
}

CLI::Validator one_of(const std::vector<std::string> &words)
{
    std::string list;
    for (const std::string &w : words) {
        list += (list.empty() ? "" : ", ") + w;
    }
    return CLI::Validator(
        [words, list](std::string &text) -> std::string {
            for (const std::string &w : words) {
                if (text == w) {
                    return "";
                }
            }
            return "'" + text + "' is not one of " + list;
        },
        list);
}

}  // namespace tarnek::tool
