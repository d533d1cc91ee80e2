// Hex digits, JSON string literals and the parsing of JSON text with messages that say where.
#include "tools/core/common/json.h"

#include "tools/core/common/tool_error.h"

namespace tarnek::tool {

// Writes two lower-case digits per byte, high half first, so a byte of 10 becomes "0a"; from_hex
// reads the result back.
std::string to_hex(const uint8_t *bytes, size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0xF]);
    }
    return out;
}

std::string json_quote(std::string_view text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : text) {
        // char may be signed: without the cast a UTF-8 byte from 0x80 up would compare below 0x20
        // and be escaped, with a negative index into digits. As it is, such bytes pass through
        // unchanged.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || c == '<') {
            out += "\\u00";
            out += digits[u >> 4];
            out += digits[u & 0xF];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

namespace {

// White space (as isspace has it in the C locale), ':' and '-' may stand between the digits.
bool is_separator(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == ':' || c == '-';
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::vector<uint8_t> from_hex(const std::string &text, const std::string &what)
{
    std::vector<uint8_t> out;
    out.reserve(text.size() / 2);
    // The first half of a byte waits here for its second digit; -1 means none is waiting, since 0
    // is a valid digit.
    int high = -1;
    size_t digits = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Tested before hex_value, which would otherwise take the 0 as a digit and then fail on
        // the x. A prefix may stand before each byte: "0x12 0x34" gives two bytes.
        if (c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
            ++i;
            continue;
        }
        const int v = hex_value(c);
        if (v < 0) {
            if (is_separator(c)) {
                continue;
            }
            throw ToolError(what + ": '" + std::string(1, c) + "' is not a hex digit");
        }
        ++digits;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0) {
        throw ToolError(what + ": odd number of hex digits (" + std::to_string(digits) + ")");
    }
    return out;
}

json parse_json(std::string_view text, const std::string &source)
{
    try {
        return json::parse(text.begin(), text.end());
    } catch (const json::parse_error &e) {
        std::string message = e.what();
        const size_t bracket = message.find("] ");
        // Cuts the library's "[json.exception...] " tag and keeps the rest, which carries the line
        // and column. A message of another form is kept whole.
        if (message.rfind("[json.exception", 0) == 0 && bracket != std::string::npos) {
            message = message.substr(bracket + 2);
        }
        throw ToolError(source + ": malformed JSON: " + message);
    }
}

}  // namespace tarnek::tool
