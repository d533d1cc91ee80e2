// The tool's JSON (members kept in the order written) and the text forms that JSON carries: bytes as hex
// digits, strings quoted for a page, and JSON text parsed with a message that says where it is malformed.
#ifndef TARNEK_TOOLS_CORE_COMMON_JSON_H
#define TARNEK_TOOLS_CORE_COMMON_JSON_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnek::tool {

using json = nlohmann::ordered_json;

std::string to_hex(const uint8_t *bytes, size_t count);
// Parses hex digits, ignoring white space, an optional 0x and ':' or '-' separators.
std::vector<uint8_t> from_hex(const std::string &text, const std::string &what);
// A JSON string literal of `text`, safe inside an HTML script element ("<" written as \u003c).
std::string json_quote(std::string_view text);

// Parses JSON text; a malformed text gives a ToolError naming the source, line and column.
json parse_json(std::string_view text, const std::string &source);

}  // namespace tarnek::tool

#endif
