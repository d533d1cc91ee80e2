// Datagrams of the protocol: building requests, and turning any datagram into annotated JSON and back.
#ifndef TARNEK_TOOLS_WIRE_H
#define TARNEK_TOOLS_WIRE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/core/wire/datagram_layout.h"
#include "tools/core/wire/record_json.h"

namespace tarnek::tool {

class InputFile;

using Bytes = std::vector<uint8_t>;

enum class Direction { Auto, Request, Reply };

// The ipp_header fields that the kernel driver chooses; the service copies them back.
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

// A request laid out as the kernel double does: slots, then each record at the next multiple of 8,
// padded with zeros up to the process's minimum payload. Missing arguments are zero.
Bytes build_request(const ProcessSpec &process_info, const RequestArguments &args, const RequestHeader &header = {});

// The arguments of a request datagram of this process: each record's bytes at its slot's offset, each
// scalar from its slot. Throws ToolError for a datagram too short for what its slots declare.
RequestArguments request_arguments(const ProcessSpec &process_info, const Bytes &datagram);

// Every byte of the datagram named: frame, slots, records by field; bytes that no field covers
// appear under "unnamed_bytes". Throws ToolError for a datagram too short for what it declares.
json decode_datagram(const Bytes &datagram, Direction direction);

// The inverse of decode_datagram, byte for byte. Offsets, lengths and sizes that the JSON leaves out
// are computed as build_request lays them out.
Bytes encode_datagram(const json &message);

// Applies an "arguments" object to `start`: records by field, scalars by value, all range-checked.
RequestArguments arguments_from_json(const ProcessSpec &process_info, const json &arguments, RequestArguments start = {});

// The most text a hex datagram file may hold: the digits of the longest datagram with a separator
// after every byte, and room for line breaks.
constexpr size_t kMaxDatagramText = 16384;

// Reads a datagram file ("-" for standard input): raw bytes, or hex text when the file holds only hex
// digits and separators. Reads at most kMaxDatagramText bytes, and refuses a datagram longer than the
// service's buffers (kNetlinkBufferSize).
Bytes read_datagram_file(const std::string &path);
// The same from an input already open.
Bytes read_datagram(InputFile &file);
// The datagram itself when it fits the service's buffers; `source` names it in the message.
Bytes checked_datagram(Bytes datagram, const std::string &source);

// Scalar loads of the frame fields.
uint16_t frame_u16(const Bytes &d, size_t offset);
uint32_t frame_u32(const Bytes &d, size_t offset);

// The process number of a datagram; 0 for one too short to carry it.
uint8_t process_no_of(const Bytes &d);
// The status of a reply; 0xFFFF, no status, for one shorter than the frame header.
uint16_t reply_status(const Bytes &reply);

}  // namespace tarnek::tool

#endif
