// Decoding datagrams into annotated JSON and encoding them back.
#include "tools/core/wire/datagram_json.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "tools/core/common/tool_error.h"
#include "tools/core/wire/record_json.h"
#include "tools/core/wire/request_arguments.h"

namespace tarnek::tool {
namespace {

// Bytes after the netlink header: the payload_size of a datagram of this length.
uint32_t payload_of(size_t length) { return static_cast<uint32_t>(length - TARNEK_NLMSG_HEADER_SIZE); }

// Marks covered bytes so that the remainder can be listed as unnamed.
class Coverage {
public:
    explicit Coverage(size_t n) : covered_(n, false) {}
    void mark(size_t offset, size_t count)
    {
        for (size_t i = offset; i < offset + count && i < covered_.size(); ++i) {
            covered_[i] = true;
        }
    }
    json unnamed(const Bytes &d) const
    {
        json out = json::array();
        size_t i = 0;
        while (i < covered_.size()) {
            if (covered_[i]) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < covered_.size() && !covered_[j]) {
                ++j;
            }
            out.push_back({{"offset", i}, {"hex", to_hex(d.data() + i, j - i)}});
            i = j;
        }
        return out;
    }

private:
    std::vector<bool> covered_;
};

json frame_to_json(const FrameField *begin, const FrameField *end, const Bytes &d)
{
    json out = json::object();
    for (const FrameField *f = begin; f != end; ++f) {
        out[f->name] = load_scalar(f->kind, d.data() + f->offset);
    }
    return out;
}

void frame_from_json(const FrameField *begin, const FrameField *end, const json &obj, Bytes &d,
                     const std::string &path)
{
    if (!obj.is_object()) {
        throw ToolError(path + ": expected an object");
    }
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        const FrameField *found = nullptr;
        for (const FrameField *f = begin; f != end; ++f) {
            if (it.key() == f->name) {
                found = f;
            }
        }
        if (found == nullptr) {
            throw ToolError(path + ": unknown field '" + it.key() + "'");
        }
        store_scalar(found->kind, d.data() + found->offset,
                     json_integer(it.value(), found->kind, path + "." + it.key()));
    }
}


Direction guess_direction(const Bytes &d)
{
    // The service puts its buffer size in every netlink length it sends; a kernel driver's request carries its own length.
    return tarnek_get_le32(d.data(), TARNEK_NLMSG_LEN_OFFSET) == protocol::NL_MSG_BUF_SIZE && d.size() != protocol::NL_MSG_BUF_SIZE ? Direction::Reply
                                                                                    : Direction::Request;
}

void decode_request_slots(const ProcessSpec &process_info, const Bytes &d, json &out, Coverage &cov)
{
    require_datagram_length(d, TARNEK_IPP_SLOT_OFFSET(process_info.arguments.size()),
                   "the slot table of process " + std::to_string(process_info.number));
    json slots = json::array();
    json arguments = json::object();
    for (size_t i = 0; i < process_info.arguments.size(); ++i) {
        const ArgumentSpec &arg = process_info.arguments[i];
        const size_t slot = TARNEK_IPP_SLOT_OFFSET(i);
        cov.mark(slot, TARNEK_IPP_SLOT_SIZE);
        json entry = {{"index", i}, {"argument", arg.name}};
        if (arg.layout == nullptr) {
            const size_t w = kind_width(arg.scalar);
            entry["value"] = load_scalar(arg.scalar, d.data() + slot);
            entry["unread"] = to_hex(d.data() + slot + w, TARNEK_IPP_SLOT_SIZE - w);
            arguments[arg.name] = load_scalar(arg.scalar, d.data() + slot);
        } else {
            entry["offset"] = tarnek_get_le64(d.data(), slot);
            entry["record"] = arg.layout->type_name;
            const size_t start = record_start(process_info, i, d);
            arguments[arg.name] = record_to_json(*arg.layout, d.data() + start);
            cov.mark(start, arg.layout->size);
        }
        slots.push_back(entry);
    }
    out["slots"] = slots;
    out["arguments"] = arguments;
}

// Bytes an output occupies: its record, its scalar, or its whole raw area.
size_t output_width(const OutputSpec &o)
{
    if (o.layout != nullptr) {
        return o.layout->size;
    }
    return o.scalar == Kind::U8 ? o.area_bytes : kind_width(o.scalar);
}

void decode_reply_outputs(const ProcessSpec &process_info, const Bytes &d, json &out, Coverage &cov)
{
    json outputs = json::object();
    for (const OutputSpec &o : process_info.outputs) {
        require_datagram_length(d, o.offset + output_width(o), std::string("the ") + o.name + " output of process " + std::to_string(process_info.number));
        if (o.layout != nullptr) {
            outputs[o.name] = record_to_json(*o.layout, d.data() + o.offset);
            cov.mark(o.offset, o.layout->size);
        } else if (o.scalar == Kind::U8) {
            outputs[o.name] = to_hex(d.data() + o.offset, o.area_bytes);
            cov.mark(o.offset, o.area_bytes);
        } else {
            outputs[o.name] = load_scalar(o.scalar, d.data() + o.offset);
            cov.mark(o.offset, kind_width(o.scalar));
        }
    }
    out["outputs"] = outputs;
}


}  // namespace

json decode_datagram(const Bytes &d, Direction direction)
{
    require_datagram_length(d, TARNEK_IPP_SLOT_TABLE_OFFSET, "the netlink header and ipp_header");
    if (direction == Direction::Auto) {
        direction = guess_direction(d);
    }
    const bool reply = direction == Direction::Reply;
    json out = json::object();
    out["direction"] = reply ? "reply" : "request";
    out["length"] = d.size();
    out["netlink"] = frame_to_json(std::begin(kNetlinkFields), std::end(kNetlinkFields), d);
    out["ipp_header"] = frame_to_json(std::begin(kIppFields), std::end(kIppFields), d);
    Coverage cov(d.size());
    cov.mark(0, TARNEK_IPP_SLOT_TABLE_OFFSET);
    const unsigned process_no = d[TARNEK_IPP_PROCESS_NO_OFFSET];
    const ProcessSpec *process_info = find_process(process_no);
    out["process"] = process_info != nullptr ? process_info->name : "not in the process table";
    if (reply) {
        const uint16_t status = tarnek_get_le16(d.data(), TARNEK_IPP_STATUS_OFFSET);
        out["status"] = status_name(status);
        if (d.size() >= TARNEK_IPP_SLOT_TABLE_OFFSET + TARNEK_IPP_SLOT_SIZE) {
            out["slot_area"] = to_hex(d.data() + TARNEK_IPP_SLOT_TABLE_OFFSET, TARNEK_IPP_SLOT_SIZE);
            cov.mark(TARNEK_IPP_SLOT_TABLE_OFFSET, TARNEK_IPP_SLOT_SIZE);
        }
        if (process_info != nullptr && status == protocol::IPP_STATUS_OK) {
            decode_reply_outputs(*process_info, d, out, cov);
        }
    } else if (process_info != nullptr) {
        out["function"] = process_info->function;
        decode_request_slots(*process_info, d, out, cov);
    }
    out["unnamed_bytes"] = cov.unnamed(d);
    return out;
}

namespace {

const json &member_or_empty(const json &obj, const char *name)
{
    static const json empty = json::object();
    const auto it = obj.find(name);
    return it == obj.end() ? empty : *it;
}

const json &list_or_empty(const json &obj, const char *name)
{
    static const json empty = json::array();
    const auto it = obj.find(name);
    return it == obj.end() ? empty : *it;
}

size_t message_length(const json &message, size_t computed)
{
    if (!message.contains("length")) {
        return computed;
    }
    const auto length = static_cast<size_t>(json_integer(message["length"], Kind::U32, "length"));
    if (length < TARNEK_IPP_SLOT_TABLE_OFFSET) {
        throw ToolError("length: " + std::to_string(length) + " is shorter than the " + std::to_string(TARNEK_IPP_SLOT_TABLE_OFFSET) +
                        "-byte frame");
    }
    return length;
}

void put_bytes(Bytes &d, size_t offset, const Bytes &bytes, const std::string &what)
{
    if (offset + bytes.size() > d.size()) {
        throw ToolError(what + ": " + std::to_string(bytes.size()) + " bytes at offset " + std::to_string(offset) +
                        " do not fit in the " + std::to_string(d.size()) + "-byte datagram");
    }
    std::memcpy(d.data() + offset, bytes.data(), bytes.size());
}

void unnamed_from_json(const json &list, Bytes &d)
{
    if (!list.is_array()) {
        throw ToolError("unnamed_bytes: expected an array of {offset, hex}");
    }
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string what = "unnamed_bytes[" + std::to_string(i) + "]";
        if (!list[i].is_object() || !list[i].contains("offset") || !list[i].contains("hex") ||
            !list[i]["hex"].is_string()) {
            throw ToolError(what + ": expected {\"offset\": N, \"hex\": \"...\"}");
        }
        const auto offset = static_cast<size_t>(json_integer(list[i]["offset"], Kind::U32, what + ".offset"));
        put_bytes(d, offset, from_hex(list[i]["hex"].get<std::string>(), what + ".hex"), what);
    }
}

// Record offsets of the request: from "slots" where given, else laid out as build_request does.
std::vector<uint64_t> request_offsets(const ProcessSpec &process_info, const json &message, const Bytes &layout)
{
    std::vector<uint64_t> offsets;
    for (size_t i = 0; i < process_info.arguments.size(); ++i) {
        offsets.push_back(tarnek_get_le64(layout.data(), TARNEK_IPP_SLOT_OFFSET(i)));
    }
    const json &slots = list_or_empty(message, "slots");
    if (!slots.is_array()) {
        throw ToolError("slots: expected an array");
    }
    for (size_t i = 0; i < slots.size() && i < process_info.arguments.size(); ++i) {
        if (process_info.arguments[i].layout != nullptr && slots[i].contains("offset")) {
            offsets[i] = static_cast<uint64_t>(
                json_integer(slots[i]["offset"], Kind::U32, "slots[" + std::to_string(i) + "].offset"));
        }
    }
    return offsets;
}

Bytes encode_request(const ProcessSpec &process_info, const json &message)
{
    const RequestArguments args = arguments_from_json(process_info, member_or_empty(message, "arguments"));
    const Bytes layout = build_request(process_info, args);
    const std::vector<uint64_t> offsets = request_offsets(process_info, message, layout);
    const size_t length = message_length(message, layout.size());
    Bytes d(length, 0);
    std::memcpy(d.data(), layout.data(), TARNEK_IPP_SLOT_TABLE_OFFSET);
    tarnek_put_le32(d.data(), TARNEK_NLMSG_LEN_OFFSET, static_cast<uint32_t>(length));
    tarnek_put_le32(d.data(), TARNEK_IPP_PAYLOAD_SIZE_OFFSET, payload_of(length));
    unnamed_from_json(list_or_empty(message, "unnamed_bytes"), d);
    const json &slots = list_or_empty(message, "slots");
    for (size_t i = 0; i < process_info.arguments.size(); ++i) {
        const ArgumentSpec &arg = process_info.arguments[i];
        Bytes slot(TARNEK_IPP_SLOT_SIZE, 0);
        if (arg.layout == nullptr) {
            std::memcpy(slot.data(), layout.data() + TARNEK_IPP_SLOT_OFFSET(i), TARNEK_IPP_SLOT_SIZE);
            if (i < slots.size() && slots[i].contains("unread") && slots[i]["unread"].is_string()) {
                const Bytes rest =
                    from_hex(slots[i]["unread"].get<std::string>(), "slots[" + std::to_string(i) + "].unread");
                std::memcpy(slot.data() + kind_width(arg.scalar), rest.data(),
                            std::min(rest.size(), TARNEK_IPP_SLOT_SIZE - kind_width(arg.scalar)));
            }
        } else {
            tarnek_put_le64(slot.data(), 0, offsets[i]);
            const auto it = args.records.find(arg.name);
            Bytes record = it != args.records.end() ? it->second : Bytes(arg.layout->size, 0);
            put_bytes(d, TARNEK_IPP_SLOT_TABLE_OFFSET + offsets[i], record, std::string("arguments.") + arg.name);
        }
        put_bytes(d, TARNEK_IPP_SLOT_OFFSET(i), slot, "slot " + std::to_string(i));
    }
    return d;
}

Bytes encode_reply(const ProcessSpec *process_info, const json &message, uint16_t status, uint32_t payload)
{
    const size_t length = message_length(message, reply_length(payload));
    Bytes d(length, 0);
    tarnek_put_le32(d.data(), TARNEK_NLMSG_LEN_OFFSET, protocol::NL_MSG_BUF_SIZE);
    tarnek_put_le32(d.data(), TARNEK_IPP_PAYLOAD_SIZE_OFFSET, payload);
    unnamed_from_json(list_or_empty(message, "unnamed_bytes"), d);
    if (message.contains("slot_area") && length >= TARNEK_IPP_SLOT_TABLE_OFFSET + TARNEK_IPP_SLOT_SIZE) {
        put_bytes(d, TARNEK_IPP_SLOT_TABLE_OFFSET, from_hex(message["slot_area"].get<std::string>(), "slot_area"), "slot_area");
    }
    const json &outputs = member_or_empty(message, "outputs");
    if (process_info == nullptr || status != protocol::IPP_STATUS_OK) {
        return d;
    }
    for (auto it = outputs.begin(); it != outputs.end(); ++it) {
        const OutputSpec *o = nullptr;
        for (const OutputSpec &candidate : process_info->outputs) {
            if (it.key() == candidate.name) {
                o = &candidate;
            }
        }
        if (o == nullptr) {
            throw ToolError("outputs: process " + std::to_string(process_info->number) + " has no output '" + it.key() + "'");
        }
        const std::string path = "outputs." + it.key();
        Bytes bytes;
        if (o->layout != nullptr) {
            bytes.assign(o->layout->size, 0);
            const size_t end = o->offset + o->layout->size;
            if (end <= d.size()) {
                std::memcpy(bytes.data(), d.data() + o->offset, bytes.size());
            }
            record_from_json(*o->layout, it.value(), bytes.data(), path);
        } else if (o->scalar == Kind::U8) {
            if (!it.value().is_string()) {
                throw ToolError(path + ": expected a hex string of " + std::to_string(o->area_bytes) + " bytes");
            }
            bytes = from_hex(it.value().get<std::string>(), path);
        } else {
            bytes.assign(kind_width(o->scalar), 0);
            store_scalar(o->scalar, bytes.data(), json_integer(it.value(), o->scalar, path));
        }
        put_bytes(d, o->offset, bytes, path);
    }
    return d;
}


}  // namespace

Bytes encode_datagram(const json &message)
{
    if (!message.is_object()) {
        throw ToolError("expected a JSON object describing one datagram");
    }
    const json &ipp = member_or_empty(message, "ipp_header");
    if (!ipp.contains("process_no")) {
        throw ToolError("ipp_header.process_no is missing");
    }
    const auto process_no = static_cast<unsigned>(json_integer(ipp["process_no"], Kind::U8, "ipp_header.process_no"));
    const ProcessSpec *process_info = find_process(process_no);
    std::string direction = "request";
    if (message.contains("direction")) {
        if (!message["direction"].is_string() ||
            (message["direction"] != "request" && message["direction"] != "reply")) {
            throw ToolError("direction: expected \"request\" or \"reply\"");
        }
        direction = message["direction"].get<std::string>();
    }
    Bytes d;
    if (direction == "reply") {
        const uint16_t status = ipp.contains("status")
                                    ? static_cast<uint16_t>(json_integer(ipp["status"], Kind::U16, "ipp_header.status"))
                                    : protocol::IPP_STATUS_OK;
        const bool ok_reply = status == protocol::IPP_STATUS_OK && process_info != nullptr;
        const uint32_t payload = ok_reply ? process_info->reply_payload : TARNEK_IPP_HEADER_ONLY_PAYLOAD;
        d = encode_reply(process_info, message, status, payload);
    } else if (process_info != nullptr) {
        d = encode_request(*process_info, message);
    } else {
        if (message.contains("arguments")) {
            throw ToolError("ipp_header.process_no: " + std::to_string(process_no) +
                            " is not a known process (1 to 4), so its arguments cannot be laid out");
        }
        const size_t length = message_length(message, TARNEK_IPP_SLOT_TABLE_OFFSET);
        d.assign(length, 0);
        tarnek_put_le32(d.data(), TARNEK_NLMSG_LEN_OFFSET, static_cast<uint32_t>(length));
        tarnek_put_le32(d.data(), TARNEK_IPP_PAYLOAD_SIZE_OFFSET, payload_of(length));
        unnamed_from_json(list_or_empty(message, "unnamed_bytes"), d);
    }
    // Frame fields last: whatever the JSON names explicitly wins over the computed values.
    frame_from_json(std::begin(kNetlinkFields), std::end(kNetlinkFields), member_or_empty(message, "netlink"), d,
                    "netlink");
    frame_from_json(std::begin(kIppFields), std::end(kIppFields), ipp, d, "ipp_header");
    return d;
}

}  // namespace tarnek::tool
