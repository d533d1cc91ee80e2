// Request arguments to a datagram and back, and from JSON.
#include "tools/core/wire/request_arguments.h"

#include <algorithm>
#include <cstring>

#include "request_frame.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/wire/record_json.h"

namespace tarnek::tool {

size_t record_start(const ProcessSpec &process_info, size_t i, const Bytes &d)
{
    const ArgumentSpec &arg = process_info.arguments[i];
    const uint64_t offset = tarnek_get_le64(d.data(), TARNEK_IPP_SLOT_OFFSET(i));
    const uint64_t start = TARNEK_IPP_SLOT_TABLE_OFFSET + offset;
    if (offset > d.size() || start + arg.layout->size > d.size()) {
        throw ToolError("truncated datagram: slot " + std::to_string(i) + " (" + arg.name + ") puts a " +
                        std::to_string(arg.layout->size) + "-byte " + arg.layout->type_name + " at datagram offset " +
                        std::to_string(start) + ", beyond the " + std::to_string(d.size()) + "-byte datagram");
    }
    return static_cast<size_t>(start);
}

RequestArguments request_arguments(const ProcessSpec &process_info, const Bytes &d)
{
    require_datagram_length(d, TARNEK_IPP_SLOT_OFFSET(process_info.arguments.size()),
                   "the slot table of process " + std::to_string(process_info.number));
    RequestArguments args;
    for (size_t i = 0; i < process_info.arguments.size(); ++i) {
        const ArgumentSpec &arg = process_info.arguments[i];
        const uint8_t *slot = d.data() + TARNEK_IPP_SLOT_OFFSET(i);
        if (arg.layout == nullptr) {
            args.scalars[arg.name] = load_unsigned(arg.scalar, slot);
            continue;
        }
        const size_t start = record_start(process_info, i, d);
        args.records[arg.name].assign(d.begin() + static_cast<std::ptrdiff_t>(start),
                                      d.begin() + static_cast<std::ptrdiff_t>(start + arg.layout->size));
    }
    return args;
}

Bytes build_request(const ProcessSpec &process_info, const RequestArguments &args, const RequestHeader &header)
{
    kernel_double::RequestFrame frame(process_info.number, process_info.arguments.size());
    frame.opaque(header.opaque_0, header.opaque_1, header.opaque_2);
    for (size_t i = 0; i < process_info.arguments.size(); ++i) {
        const ArgumentSpec &arg = process_info.arguments[i];
        if (arg.layout == nullptr) {
            const auto it = args.scalars.find(arg.name);
            const uint64_t value = it == args.scalars.end() ? 0 : it->second;
            if (arg.scalar == Kind::U16) {
                frame.slot_u16(i, static_cast<uint16_t>(value));
            } else {
                frame.slot_u8(i, static_cast<uint8_t>(value));
            }
            continue;
        }
        Bytes record(arg.layout->size, 0);
        const auto it = args.records.find(arg.name);
        if (it != args.records.end()) {
            std::memcpy(record.data(), it->second.data(), std::min(it->second.size(), record.size()));
        }
        frame.record(i, static_cast<const void *>(record.data()), record.size(),
                     kernel_double::RequestFrame::kRecordAlignment);
    }
    Bytes d = frame.bytes();
    // The builder leaves the sequence number to the sender, as the netlink layer does.
    tarnek_put_le32(d.data(), TARNEK_NLMSG_SEQ_OFFSET, header.sequence);
    return d;
}

RequestArguments arguments_from_json(const ProcessSpec &process_info, const json &obj, RequestArguments args)
{
    if (!obj.is_object()) {
        throw ToolError("arguments: expected an object");
    }
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        const ArgumentSpec &arg = argument_named(process_info, it.key());
        const std::string path = "arguments." + it.key();
        if (arg.layout == nullptr) {
            args.scalars[arg.name] = static_cast<uint64_t>(json_integer(it.value(), arg.scalar, path));
            continue;
        }
        Bytes &bytes = args.records[arg.name];
        bytes.resize(arg.layout->size, 0);
        record_from_json(*arg.layout, it.value(), bytes.data(), path);
    }
    return args;
}

}  // namespace tarnek::tool
