// Conversion of records between their bytes and JSON objects named field by field.
#include "tools/core/wire/record_json.h"

#include <cctype>
#include <cstring>

#include "tools/core/common/tool_error.h"

namespace tarnek::tool {

// Converts records by walking their layout tables, with no record type built into the code.
// Towards JSON, record_to_json hands each field to field_to_json, which calls back for nested
// records. The other way, record_from_json looks up each JSON member by name and passes it to
// field_from_json, where numbers go through json_integer before store_scalar. Values are written
// into the caller's buffer as they are checked, so a ToolError part-way leaves earlier fields
// already changed. The buffer must span the layout's full size, since nothing here checks it.
int64_t json_integer(const json &value, Kind kind, const std::string &what)
{
    const std::string range = std::string(kind_name(kind)) + ", " + std::to_string(kind_min(kind)) + " to " +
                              std::to_string(kind_max(kind));
    // Tested first because is_number_integer is true for unsigned values too, and reading one
    // above INT64_MAX as int64_t would lose its value.
    if (value.is_number_unsigned()) {
        const uint64_t v = value.get<uint64_t>();
        if (v > kind_max(kind)) {
            throw ToolError(what + ": " + std::to_string(v) + " is out of range (" + range + ")");
        }
        // For U64 the top half comes out negative, 2^64 - 1 as -1; store_scalar casts back and
        // writes the same bits.
        return static_cast<int64_t>(v);
    }
    if (value.is_number_integer()) {
        const int64_t v = value.get<int64_t>();
        // The v > 0 test guards the cast: -1 as uint64_t would exceed the maximum of i8, though it
        // is in range.
        if (v < kind_min(kind) || (v > 0 && static_cast<uint64_t>(v) > kind_max(kind))) {
            throw ToolError(what + ": " + std::to_string(v) + " is out of range (" + range + ")");
        }
        return v;
    }
    throw ToolError(what + ": expected an integer (" + range + "), got " + std::string(value.type_name()) +
                    " " + value.dump());
}

namespace {

json field_to_json(const FieldLayout &field, const uint8_t *p, bool include_reserved)
{
    if (field.sub != nullptr) {
        // A count of 1 gives a bare value, not an array of one; field_from_json expects the same
        // shape.
        if (field.count == 1) {
            return record_to_json(*field.sub, p, include_reserved);
        }
        json arr = json::array();
        for (size_t i = 0; i < field.count; ++i) {
            arr.push_back(record_to_json(*field.sub, p + i * field.sub->size, include_reserved));
        }
        return arr;
    }
    if (field.reserved) {
        return to_hex(p, field.count * kind_width(field.kind));
    }
    if (field.count == 1) {
        return load_scalar(field.kind, p);
    }
    json arr = json::array();
    for (size_t i = 0; i < field.count; ++i) {
        arr.push_back(load_scalar(field.kind, p + i * kind_width(field.kind)));
    }
    return arr;
}

void reserved_from_json(const FieldLayout &field, const json &value, uint8_t *p, const std::string &what)
{
    const size_t width = field.count * kind_width(field.kind);
    if (!value.is_string()) {
        throw ToolError(what + ": expected a hex string of " + std::to_string(width) + " bytes");
    }
    const std::vector<uint8_t> bytes = from_hex(value.get<std::string>(), what);
    // The copy below takes exactly `width` bytes, so a shorter string would make it read past the
    // end.
    if (bytes.size() != width) {
        throw ToolError(what + ": expected " + std::to_string(width) + " bytes, got " +
                        std::to_string(bytes.size()));
    }
    std::memcpy(p, bytes.data(), width);
}

void field_from_json(const FieldLayout &field, const json &value, uint8_t *p, const std::string &what)
{
    // Comes before the count test, as one hex string covers the whole run of bytes.
    if (field.reserved) {
        reserved_from_json(field, value, p, what);
        return;
    }
    const size_t stride = field.sub != nullptr ? field.sub->size : kind_width(field.kind);
    auto element = [&](const json &v, size_t i, const std::string &name) {
        if (field.sub != nullptr) {
            record_from_json(*field.sub, v, p + i * stride, name);
        } else {
            store_scalar(field.kind, p + i * stride, json_integer(v, field.kind, name));
        }
    };
    if (field.count == 1) {
        element(value, 0, what);
        return;
    }
    if (!value.is_array()) {
        throw ToolError(what + ": expected an array of " + std::to_string(field.count) + " values");
    }
    // An array can't be given in part, but a nested record in it can: {} keeps that element's
    // bytes.
    if (value.size() != field.count) {
        throw ToolError(what + ": expected " + std::to_string(field.count) + " values, got " +
                        std::to_string(value.size()));
    }
    for (size_t i = 0; i < field.count; ++i) {
        element(value[i], i, what + "[" + std::to_string(i) + "]");
    }
}

}  // namespace

json record_to_json(const RecordLayout &layout, const uint8_t *bytes, bool include_reserved)
{
    json out = json::object();
    for (const FieldLayout &field : layout.fields) {
        if (field.reserved && !include_reserved) {
            continue;
        }
        out[field.name] = field_to_json(field, bytes + field.offset, include_reserved);
    }
    return out;
}

void record_from_json(const RecordLayout &layout, const json &value, uint8_t *bytes, const std::string &path)
{
    if (!value.is_object()) {
        throw ToolError(path + ": expected an object with the fields of " + layout.type_name + ", got " +
                        std::string(value.type_name()));
    }
    // Driven by the JSON's members, so an empty object changes nothing and a misspelt name is
    // refused, not skipped.
    for (auto it = value.begin(); it != value.end(); ++it) {
        const FieldLayout *found = nullptr;
        for (const FieldLayout &field : layout.fields) {
            if (it.key() == field.name) {
                found = &field;
                break;
            }
        }
        if (found == nullptr) {
            throw ToolError(path + ": " + layout.type_name + " has no field '" + it.key() + "'");
        }
        field_from_json(*found, it.value(), bytes + found->offset, path + "." + it.key());
    }
}

}  // namespace tarnek::tool
