// Records as JSON objects with one member per field, and back, with every value range-checked.
#ifndef TARNEK_TOOLS_CORE_WIRE_RECORD_JSON_H
#define TARNEK_TOOLS_CORE_WIRE_RECORD_JSON_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/core/common/json.h"
#include "tools/core/wire/record_layout.h"

namespace tarnek::tool {

// Reserved fields appear as hex strings; with include_reserved false they are left out.
json record_to_json(const RecordLayout &layout, const uint8_t *bytes, bool include_reserved = true);

// Overwrites the fields that `value` names; fields it leaves out keep their bytes. `path` names the
// record in messages ("arguments.histogram"). Throws ToolError on unknown fields and bad values.
void record_from_json(const RecordLayout &layout, const json &value, uint8_t *bytes, const std::string &path);

// Typed conveniences over the byte forms.
template <typename T>
json to_json(const RecordLayout &layout, const T &record, bool include_reserved = true)
{
    return record_to_json(layout, reinterpret_cast<const uint8_t *>(&record), include_reserved);
}

template <typename T>
void from_json(const RecordLayout &layout, const json &value, T &record, const std::string &path)
{
    record_from_json(layout, value, reinterpret_cast<uint8_t *>(&record), path);
}

// A JSON integer checked against a scalar kind; `what` names it in the message.
int64_t json_integer(const json &value, Kind kind, const std::string &what);

}  // namespace tarnek::tool

#endif
