// The arguments of a request by the names of the slot lists: building a request datagram from them,
// reading them out of one, and setting them from JSON.
#ifndef TARNEK_TOOLS_CORE_WIRE_REQUEST_ARGUMENTS_H
#define TARNEK_TOOLS_CORE_WIRE_REQUEST_ARGUMENTS_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "tools/core/common/json.h"
#include "tools/core/wire/datagram_layout.h"

namespace tarnek::tool {

// The fields of a request that the kernel driver chooses: the ipp_header's echoed fields, which the
// service copies back, and the netlink sequence number.
struct RequestHeader {
    uint8_t opaque_0 = 0;
    uint32_t opaque_1 = 0;
    uint32_t opaque_2 = 0;
    uint32_t sequence = 0;
};

// Arguments of one request by the names of the process table: records as bytes, scalars as values.
struct RequestArguments {
    std::map<std::string, Bytes> records;
    std::map<std::string, uint64_t> scalars;
};

// A request laid out by the kernel double's request builder, as the kernel driver lays it out: slots,
// then each record at the next multiple of 8, padded with zeros up to the process's minimum payload.
// Missing arguments are zero.
Bytes build_request(const ProcessSpec &process_info, const RequestArguments &args, const RequestHeader &header = {});

// The arguments of a request datagram of this process: each record's bytes at its slot's offset, each
// scalar from its slot. Throws ToolError for a datagram too short for what its slots declare.
RequestArguments request_arguments(const ProcessSpec &process_info, const Bytes &datagram);

// Where the record of slot `slot` starts in the datagram; a record that does not fit is a ToolError.
size_t record_start(const ProcessSpec &process_info, size_t slot, const Bytes &datagram);

// Applies an "arguments" object to `start`: records by field, scalars by value, all range-checked.
RequestArguments arguments_from_json(const ProcessSpec &process_info, const json &arguments, RequestArguments start = {});

}  // namespace tarnek::tool

#endif
