// printf-style formatting, plain numbers and ranges, and printable messages.
#include "tools/core/common/text.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace tarnek::tool {
namespace {

// The length of the UTF-8 sequence that starts at `i`, or 0 when the bytes there are not one.
size_t utf8_length(const std::string &text, size_t i)
{
    const auto byte = [&text](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    const size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    // A sequence cut off by the end of the text is refused here, which also keeps the loop below
    // inside the string.
    if (length == 0 || i + length > text.size()) {
        return 0;
    }
    for (size_t k = i + 1; k < i + length; ++k) {
        if ((byte(k) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

}  // namespace

std::string strprintf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    // The first vsnprintf uses up `ap`, so the copy for the second pass has to be taken before it.
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0u, '\0');
    if (n > 0) {
        // The size passed counts the terminating null, which lands on the string's own; without
        // the + 1 the last character would be lost.
        std::vsnprintf(&out[0], out.size() + 1, fmt, again);
    }
    va_end(again);
    return out;
}

std::string format_number(double value)
{
    if (std::isnan(value)) {
        return "an undefined number";
    }
    if (std::isinf(value)) {
        return value > 0 ? "more than 1e+308" : "less than -1e+308";
    }
    // Whole numbers below 1e15 are written out in full: 1500000 gives "1500000", where %g would
    // give "1.5e+06".
    if (std::fabs(value) < 1e15 && value == std::floor(value)) {
        // Negative zero also equals 0.0, so it prints as "0" and not "-0".
        return strprintf("%.0f", value == 0.0 ? 0.0 : value);
    }
    return strprintf("%g", value);
}

std::string unit_suffix(const std::string &unit) { return unit.empty() ? "" : " " + unit; }

std::string range_text(double min, double max, const std::string &unit, bool min_excluded)
{
    if (min_excluded) {
        return "more than " + format_number(min) + " and at most " + format_number(max) + unit_suffix(unit);
    }
    return format_number(min) + " to " + format_number(max) + unit_suffix(unit);
}

std::string printable(const std::string &message)
{
    std::string out;
    for (size_t i = 0; i < message.size();) {
        const auto c = static_cast<unsigned char>(message[i]);
        const size_t length = c < 0x80 ? 1 : utf8_length(message, i);
        if (length == 0 || c < 0x20 || c == 0x7F) {
            out += strprintf("\\x%02X", c);
            // Only the one bad byte is stepped over, so the next is judged afresh: 0xE2 followed
            // by "A" gives "\xE2A".
            ++i;
        } else {
            out.append(message, i, length);
            i += length;
        }
    }
    return out;
}

std::string shell_word(const std::string &word)
{
    // An empty word is not plain: it becomes '', so that the shell still sees an argument.
    const bool plain = !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                                "0123456789_-./=:,+@%") == std::string::npos;
    if (plain) {
        return word;
    }
    std::string quoted = "'";
    for (char c : word) {
        // Nothing can be escaped inside single quotes, so a quote closes them, adds \' and opens
        // them again.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

}  // namespace tarnek::tool
