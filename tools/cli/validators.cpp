// Strict parsing and range checks of command-line numbers and words.
#include "tools/cli/validators.h"

#include <cstdlib>
#include <limits>

#include "tools/core/common/text.h"

namespace tarnek::tool {
namespace {

// Checks command-line numbers and words and builds the messages that refuse them. Each factory
// prepares the text of its allowed range or list once and captures it in a parser validator, which
// uses it both as its description and in its errors. Whole numbers are read as a sign and a 64-bit
// magnitude, so signed and unsigned limits compare without loss. Real numbers must first match a
// strict decimal grammar and are only then converted to a double and compared.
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
    // Refuses an empty text and a lone sign.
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
        // Tests v * 10 + digit against the maximum without computing it. For v =
        // 1844674407370955161 the digit 5 still fits, giving exactly 18446744073709551615, while
        // the digit 6 lowers the limit to 1844674407370955160 and counts as overflow.
        if (v > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
            *overflow = true;  // out of every range; the caller says so
            // Returns before `magnitude` is set and before the remaining characters are read, so
            // callers must test `overflow` before they use the magnitude.
            return true;
        }
        v = v * 10 + digit;
    }
    *magnitude = v;
    return true;
}

bool whole_in_range(bool negative, uint64_t magnitude, int64_t min, uint64_t max)
{
    // "-0" counts as zero and is accepted wherever 0 is. `min` is converted to unsigned only when
    // it is positive; a negative one would turn into a huge value.
    if (!negative || magnitude == 0) {
        return magnitude <= max && (min <= 0 || magnitude >= static_cast<uint64_t>(min));
    }
    // From here on the number is below zero, so a minimum of zero or more rules it out. For a
    // minimum of -32768 the limit below is 32767 + 1 = 32768: -32768 passes and -32769 does not.
    // Negating INT64_MIN directly would overflow.
    if (min >= 0) {
        return false;
    }
    // -magnitude >= min, with min negative: magnitude <= -min, computed without overflow.
    return magnitude <= static_cast<uint64_t>(-(min + 1)) + 1u;
}

size_t skip_digits(const std::string &text, size_t i)
{
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        ++i;
    }
    return i;
}

}  // namespace

bool parse_decimal(const std::string &text, double *value)
{
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        ++i;
    }
    const size_t whole = skip_digits(text, i);
    size_t end = whole;
    size_t fraction = whole;
    if (end < text.size() && text[end] == '.') {
        fraction = skip_digits(text, end + 1);
        end = fraction;
    }
    // At least one digit must stand before or after the point. "5." passes by its whole part, and
    // ".5" because `fraction` is 2 and `whole` is 0; "." has `fraction` 1 and is refused. Without
    // a point, `fraction` equals `whole` and only the first test can hold.
    const bool mantissa = whole > i || fraction > whole + 1;
    if (!mantissa) {
        return false;
    }
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        size_t exponent = end + 1;
        if (exponent < text.size() && (text[exponent] == '-' || text[exponent] == '+')) {
            ++exponent;
        }
        end = skip_digits(text, exponent);
        // An exponent mark needs digits after it, so "1e" and "1e+" are refused.
        if (end == exponent) {
            return false;
        }
    }
    // The scan must have used up the whole text: "12mm" stops at the "m" and "0x10" at the "x".
    // strtod alone would accept hex, "inf" and leading blanks.
    if (end != text.size()) {
        return false;
    }
    *value = std::strtod(text.c_str(), nullptr);
    return true;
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
            // The parser takes an empty string as acceptance and other text as the error message.
            return "";
        },
        range);
}

CLI::Validator real_number(double min, double max, const std::string &unit, bool min_excluded)
{
    const std::string range = range_text(min, max, unit, min_excluded);
    return CLI::Validator(
        [min, max, min_excluded, range](std::string &text) -> std::string {
            double v = 0;
            if (!parse_decimal(text, &v)) {
                return "'" + text + "' is not a number (" + range + ")";
            }
            // An infinite value, as from "1e999", fails `v <= max` for a finite maximum, and the
            // message repeats the text as typed.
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
            // The comparison is exact, so "Request" does not match "request".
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
