// The members of one JSON object at its top level, found without parsing their values, so that a reader
// pays for the values it uses and only a scan for the large ones it does not.
#ifndef TARNEK_TOOLS_CORE_COMMON_JSON_MEMBERS_H
#define TARNEK_TOOLS_CORE_COMMON_JSON_MEMBERS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnek::tool {

struct JsonMember {
    std::string key;         // decoded
    std::string_view value;  // the value's text, exactly as it stands
};

// Splits `text`, which must be one JSON object and nothing else (white space aside), into its members.
// Values are delimited (strings, nested objects and arrays balanced) but not checked inside. False when
// the text is not such an object.
bool split_object(std::string_view text, std::vector<JsonMember> &members);

// The member named `key`, or null.
const JsonMember *find_member(const std::vector<JsonMember> &members, std::string_view key);

// A value's text as a whole number; false when it is not one (or does not fit).
bool member_integer(std::string_view value, int64_t *out);
// A value's text as a string without escapes, returned without its quotes; false for anything else
// (a string with escapes is then read with a full parser by the caller).
bool member_plain_string(std::string_view value, std::string_view *out);

}  // namespace tarnek::tool

#endif
