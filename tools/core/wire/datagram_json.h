// Datagrams of the protocol as annotated JSON, every byte named, and back, byte for byte.
#ifndef TARNEK_TOOLS_CORE_WIRE_DATAGRAM_JSON_H
#define TARNEK_TOOLS_CORE_WIRE_DATAGRAM_JSON_H

#include "tools/core/common/json.h"
#include "tools/core/wire/datagram_layout.h"

namespace tarnek::tool {

enum class Direction { Auto, Request, Reply };

// Every byte of the datagram named: frame, slots, records by field; bytes that no field covers
// appear under "unnamed_bytes". Throws ToolError for a datagram too short for what it declares.
json decode_datagram(const Bytes &datagram, Direction direction);

// The inverse of decode_datagram, byte for byte. Offsets, lengths and sizes that the JSON leaves out
// are computed as build_request lays them out.
Bytes encode_datagram(const json &message);

}  // namespace tarnek::tool

#endif
