// A scanner of the top level of a JSON object: keys decoded, values only delimited.
#include "tools/core/common/json_members.h"

#include <charconv>
#include <cstring>

#include <nlohmann/json.hpp>

namespace tarnek::tool {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

size_t skip_space(std::string_view t, size_t i)
{
    while (i < t.size() && is_space(t[i])) {
        ++i;
    }
    return i;
}

// The characters that end a stretch of plain text: inside a string the quote and the backslash, outside
// it the brackets as well. Skipping over everything else by table is what keeps a scan of a large value
// quick.
struct Stops {
    bool in_string[256] = {};
    bool outside[256] = {};
    Stops()
    {
        for (unsigned char c : {'"', '\\'}) {
            in_string[c] = true;
        }
        for (unsigned char c : {'"', '{', '}', '[', ']'}) {
            outside[c] = true;
        }
    }
};
const Stops kStops;

// From the opening quote at `i` to just past the closing one; npos when the string does not end.
size_t string_end(std::string_view t, size_t i)
{
    const size_t n = t.size();
    for (++i; i < n; ++i) {
        while (i < n && !kStops.in_string[static_cast<unsigned char>(t[i])]) {
            ++i;
        }
        if (i >= n) {
            break;
        }
        if (t[i] == '\\') {
            ++i;
        } else {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

// Just past the value that starts at `i`; npos when it is not a delimited value.
size_t value_end(std::string_view t, size_t i)
{
    if (i >= t.size()) {
        return std::string_view::npos;
    }
    const char first = t[i];
    if (first == '"') {
        return string_end(t, i);
    }
    if (first == '{' || first == '[') {
        // Nested brackets are counted together: a well-formed value balances them, and a malformed
        // one is the caller's full parser's to name.
        size_t depth = 0;
        for (; i < t.size(); ++i) {
            while (i < t.size() && !kStops.outside[static_cast<unsigned char>(t[i])]) {
                ++i;
            }
            if (i >= t.size()) {
                break;
            }
            const char c = t[i];
            if (c == '"') {
                i = string_end(t, i);
                if (i == std::string_view::npos) {
                    return i;
                }
                --i;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0) {
                    return i + 1;
                }
            }
        }
        return std::string_view::npos;
    }
    const size_t start = i;
    while (i < t.size() && t[i] != ',' && t[i] != '}' && t[i] != ']' && !is_space(t[i])) {
        ++i;
    }
    return i > start ? i : std::string_view::npos;
}

bool decode_key(std::string_view quoted, std::string *out)
{
    const std::string_view inner = quoted.substr(1, quoted.size() - 2);
    if (inner.find('\\') == std::string_view::npos) {
        out->assign(inner.data(), inner.size());
        return true;
    }
    try {
        *out = nlohmann::json::parse(quoted.begin(), quoted.end()).get<std::string>();
        return true;
    } catch (const nlohmann::json::exception &) {
        return false;
    }
}

}  // namespace

bool split_object(std::string_view t, std::vector<JsonMember> &members)
{
    members.clear();
    size_t i = skip_space(t, 0);
    if (i >= t.size() || t[i] != '{') {
        return false;
    }
    i = skip_space(t, i + 1);
    if (i < t.size() && t[i] == '}') {
        return skip_space(t, i + 1) == t.size();
    }
    for (;;) {
        if (i >= t.size() || t[i] != '"') {
            return false;
        }
        const size_t key_end = string_end(t, i);
        if (key_end == std::string_view::npos) {
            return false;
        }
        JsonMember m;
        if (!decode_key(t.substr(i, key_end - i), &m.key)) {
            return false;
        }
        i = skip_space(t, key_end);
        if (i >= t.size() || t[i] != ':') {
            return false;
        }
        i = skip_space(t, i + 1);
        const size_t end = value_end(t, i);
        if (end == std::string_view::npos) {
            return false;
        }
        m.value = t.substr(i, end - i);
        members.push_back(std::move(m));
        i = skip_space(t, end);
        if (i < t.size() && t[i] == ',') {
            i = skip_space(t, i + 1);
            continue;
        }
        if (i < t.size() && t[i] == '}') {
            return skip_space(t, i + 1) == t.size();
        }
        return false;
    }
}

const JsonMember *find_member(const std::vector<JsonMember> &members, std::string_view key)
{
    for (const JsonMember &m : members) {
        if (m.key == key) {
            return &m;
        }
    }
    return nullptr;
}

bool member_integer(std::string_view value, int64_t *out)
{
    const char *end = value.data() + value.size();
    const auto r = std::from_chars(value.data(), end, *out);
    return r.ec == std::errc() && r.ptr == end;
}

bool member_plain_string(std::string_view value, std::string_view *out)
{
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
        return false;
    }
    const std::string_view inner = value.substr(1, value.size() - 2);
    if (inner.find('\\') != std::string_view::npos) {
        return false;
    }
    *out = inner;
    return true;
}

}  // namespace tarnek::tool
