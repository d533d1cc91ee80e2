// The datagrams of the protocol as the tool names them: the fields of the frame, and the four processes
// with their argument slots (from the protocol header's slot lists), minimum payloads and reply outputs.
#ifndef TARNEK_TOOLS_CORE_WIRE_DATAGRAM_LAYOUT_H
#define TARNEK_TOOLS_CORE_WIRE_DATAGRAM_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tarnek/tarnek_protocol.h"
#include "tools/core/wire/record_layout.h"

namespace tarnek::tool {

using Bytes = std::vector<uint8_t>;

// The fields of the netlink header and of the ipp_header in order, by the names decode gives them:
// datagram offset and kind.
struct FrameField {
    const char *name;
    size_t offset;
    Kind kind;
};

inline constexpr FrameField kNetlinkFields[] = {{"nlmsg_len", TARNEK_NLMSG_LEN_OFFSET, Kind::U32},
                                                {"nlmsg_type", TARNEK_NLMSG_TYPE_OFFSET, Kind::U16},
                                                {"nlmsg_flags", TARNEK_NLMSG_FLAGS_OFFSET, Kind::U16},
                                                {"nlmsg_seq", TARNEK_NLMSG_SEQ_OFFSET, Kind::U32},
                                                {"nlmsg_pid", TARNEK_NLMSG_PID_OFFSET, Kind::U32}};
inline constexpr FrameField kIppFields[] = {{"opaque_0", TARNEK_IPP_OPAQUE_0_OFFSET, Kind::U8},
                                            {"process_no", TARNEK_IPP_PROCESS_NO_OFFSET, Kind::U8},
                                            {"status", TARNEK_IPP_STATUS_OFFSET, Kind::U16},
                                            {"opaque_1", TARNEK_IPP_OPAQUE_1_OFFSET, Kind::U32},
                                            {"payload_size", TARNEK_IPP_PAYLOAD_SIZE_OFFSET, Kind::U32},
                                            {"opaque_2", TARNEK_IPP_OPAQUE_2_OFFSET, Kind::U32}};

// One argument slot, as the protocol header's slot list gives it: a record (layout set) or a u16/u8
// scalar, and the bytes of it that the library reads (of a record, those that must lie in the request).
struct ArgumentSpec {
    const char *name;
    const RecordLayout *layout;
    Kind scalar;
    size_t used;
};

// One output of an ok reply: a record, a scalar, or an area of raw bytes.
struct OutputSpec {
    const char *name;
    size_t offset;
    const RecordLayout *layout;
    Kind scalar;
    size_t area_bytes;  // bytes of the reply area the output lies in
};

struct ProcessSpec {
    uint8_t number;
    const char *name;
    const char *function;
    std::vector<ArgumentSpec> arguments;
    uint32_t min_payload;
    uint32_t reply_payload;
    std::vector<OutputSpec> outputs;
};

// The entry of a process number, or nullptr for a number the table does not hold.
const ProcessSpec *find_process(unsigned number);
const std::vector<ProcessSpec> &process_table();

// The argument `name` of a process; throws ToolError listing the process's arguments when it has none.
const ArgumentSpec &argument_named(const ProcessSpec &process_info, const std::string &name);

// The reply status as a name: "IPP_STATUS_OK", ..., "IPP_STATUS_PROCESS_ERROR_BASE+(-4)".
std::string status_name(uint16_t status);

// Datagram length of a reply with this payload size, as the service sends it.
size_t reply_length(uint32_t payload_size);

// The process number of a datagram; 0 for one too short to carry it.
uint8_t process_no_of(const Bytes &d);
// The status of a reply; 0xFFFF, no status, for one shorter than the frame header.
uint16_t reply_status(const Bytes &reply);
// Throws ToolError, "truncated datagram: ...", when the datagram is shorter than `needed`, which `what`
// ("the slot table of process 1") needs.
void require_datagram_length(const Bytes &d, size_t needed, const std::string &what);

}  // namespace tarnek::tool

#endif
