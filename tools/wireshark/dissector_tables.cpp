// Writes the tables of tools/wireshark/tarnek.lua (the frame's constants and fields, the cooked header
// of captures, the records, the processes and the statuses) from include/tarnek/tarnek_protocol.h, the
// capture layout of kernel_double/nlmon_layout.h and the core's record and datagram layouts, and checks
// that the committed dissector carries exactly these tables.
//   tarnek_dissector_tables                 the tables on standard output
//   tarnek_dissector_tables --check FILE    exit 1 when FILE's tables differ from these
//   tarnek_dissector_tables --update FILE   rewrite FILE's tables
#include <linux/netlink.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "kernel_double/nlmon_layout.h"
#include "tarnek/tarnek_records.h"
#include "tools/core/wire/datagram_layout.h"
#include "tools/core/wire/record_layout.h"

namespace tarnek::tool {
namespace {

const char *const kBegin = "-- BEGIN GENERATED TABLES";
const char *const kEnd = "-- END GENERATED TABLES";

std::string short_name(const RecordLayout &layout)
{
    const std::string name = layout.type_name;
    return name.rfind("TARNEK_", 0) == 0 ? name.substr(7) : name;
}

// The layout and the layouts it nests, nested records before the records that hold them.
void collect(const RecordLayout &layout, std::vector<const RecordLayout *> &order, std::set<const RecordLayout *> &seen)
{
    if (!seen.insert(&layout).second) {
        return;
    }
    for (const FieldLayout &f : layout.fields) {
        if (f.sub != nullptr) {
            collect(*f.sub, order, seen);
        }
    }
    order.push_back(&layout);
}

std::string field_line(const FieldLayout &f)
{
    std::ostringstream out;
    out << "      { name = \"" << f.name << "\", offset = " << f.offset << ", count = " << f.count << ", ";
    if (f.sub != nullptr) {
        out << "record = \"" << short_name(*f.sub) << "\"";
    } else if (f.reserved) {
        out << "bytes = " << f.count * kind_width(f.kind);
    } else {
        out << "kind = \"" << kind_name(f.kind) << "\"";
    }
    out << " },\n";
    return out.str();
}

template <size_t N>
std::string frame_fields(const char *table, const FrameField (&fields)[N])
{
    std::ostringstream out;
    out << "local " << table << " = {\n";
    for (const FrameField &f : fields) {
        out << "  { name = \"" << f.name << "\", offset = " << f.offset << ", kind = \"" << kind_name(f.kind)
            << "\" },\n";
    }
    out << "}\n";
    return out.str();
}

// The frame: buffer, channel, header sizes, slot table, the datagram-length rule's alignment, the
// statuses the service answers refused requests with, the netlink control message types that it ignores
// (those of <linux/netlink.h>, which the service tests); the fields of both headers; the cooked header.
std::string frame_tables()
{
    std::ostringstream out;
    out << "local FRAME = { buffer = " << protocol::NL_MSG_BUF_SIZE << ", protocol = " << protocol::IPP_NETLINK_PROTO
        << ", netlink_header = " << TARNEK_NLMSG_HEADER_SIZE << ", alignment = " << TARNEK_NLMSG_ALIGNMENT
        << ",\n  frame_header = " << TARNEK_IPP_SLOT_TABLE_OFFSET << ", slot_table = " << TARNEK_IPP_SLOT_TABLE_OFFSET
        << ", slot_size = " << TARNEK_IPP_SLOT_SIZE << ",\n  status_ok = " << protocol::IPP_STATUS_OK
        << ", status_unknown_process = " << protocol::IPP_STATUS_UNKNOWN_PROCESS
        << ", status_bad_payload = " << protocol::IPP_STATUS_BAD_PAYLOAD
        << ",\n  control_first = " << NLMSG_NOOP << ", control_last = " << NLMSG_OVERRUN << " }\n\n";
    out << frame_fields("NETLINK_FIELDS", kNetlinkFields) << "\n" << frame_fields("IPP_FIELDS", kIppFields) << "\n";
    out << "local CAPTURE = { cooked_header = " << kCookedHeaderSize << ", packet_type = " << kCookedPacketTypeOffset
        << ", address_type = " << kCookedAddressTypeOffset << ", protocol = " << kCookedProtocolOffset
        << ",\n  netlink_address = " << kNetlinkAddressType << ", to_user_space = " << kPacketToUserSpace
        << ", to_kernel = " << kPacketToKernel << " }\n\n";
    return out.str();
}

// Every layout reachable from the process table, nested records before the records that hold them.
std::vector<const RecordLayout *> record_order()
{
    std::vector<const RecordLayout *> order;
    std::set<const RecordLayout *> seen;
    for (const ProcessSpec &p : process_table()) {
        for (const ArgumentSpec &a : p.arguments) {
            if (a.layout != nullptr) {
                collect(*a.layout, order, seen);
            }
        }
        for (const OutputSpec &o : p.outputs) {
            if (o.layout != nullptr) {
                collect(*o.layout, order, seen);
            }
        }
    }
    return order;
}

std::string record_tables()
{
    std::ostringstream out;
    out << "local RECORDS = {\n";
    for (const RecordLayout *r : record_order()) {
        out << "  " << short_name(*r) << " = { type = \"" << r->type_name << "\", size = " << r->size
            << ", fields = {\n";
        for (const FieldLayout &f : r->fields) {
            out << field_line(f);
        }
        out << "  } },\n";
    }
    out << "}\n\n";
    return out.str();
}

std::string argument_line(const ArgumentSpec &a)
{
    std::ostringstream out;
    out << "      { name = \"" << a.name << "\", ";
    if (a.layout != nullptr) {
        out << "record = \"" << short_name(*a.layout) << "\", used = " << a.used;
    } else {
        out << "kind = \"" << kind_name(a.scalar) << "\"";
    }
    out << " },\n";
    return out.str();
}

std::string output_line(const OutputSpec &o)
{
    std::ostringstream out;
    out << "      { name = \"" << o.name << "\", offset = " << o.offset << ", ";
    if (o.layout != nullptr) {
        out << "record = \"" << short_name(*o.layout) << "\"";
    } else if (o.scalar == Kind::U8) {
        out << "bytes = " << o.area_bytes;
    } else {
        out << "kind = \"" << kind_name(o.scalar) << "\"";
    }
    out << " },\n";
    return out.str();
}

std::string process_tables()
{
    std::ostringstream out;
    out << "local PROCESSES = {\n";
    for (const ProcessSpec &p : process_table()) {
        out << "  [" << unsigned(p.number) << "] = { name = \"" << p.name << "\", func = \"" << p.function
            << "\", min_payload = " << p.min_payload << ", reply_payload = " << p.reply_payload << ",\n"
            << "    arguments = {\n";
        for (const ArgumentSpec &a : p.arguments) {
            out << argument_line(a);
        }
        out << "    },\n    outputs = {\n";
        for (const OutputSpec &o : p.outputs) {
            out << output_line(o);
        }
        out << "    } },\n";
    }
    out << "}\n\n";
    return out.str();
}

// Every reply status by name: the statuses of the service and the processing statuses above the base.
std::string status_table()
{
    std::ostringstream out;
    out << "local STATUS = {\n";
    for (unsigned s = 0; s <= 0xFFFF; ++s) {
        const std::string name = status_name(static_cast<uint16_t>(s));
        if (name.rfind("unknown", 0) != 0) {
            out << "  [" << s << "] = \"" << name << "\",\n";
        }
    }
    out << "}\n";
    return out.str();
}

std::string tables()
{
    return std::string(kBegin) +
           " by tools/wireshark/dissector_tables.cpp from include/tarnek/tarnek_protocol.h,\n"
           "-- <linux/netlink.h>, kernel_double/nlmon_layout.h and the tool's layouts\n"
           "-- (tools/core/wire/record_layout.cpp, tools/core/wire/datagram_layout.cpp); do not edit by hand (build\n"
           "-- target tarnek_update_dissector rewrites them).\n" +
           frame_tables() + record_tables() + process_tables() + status_table() + kEnd + "\n";
}

// The file with its tables replaced; empty when the markers are missing.
std::string with_tables(const std::string &file)
{
    const size_t begin = file.find(kBegin);
    const size_t end = file.find(kEnd);
    if (begin == std::string::npos || end == std::string::npos || end < begin) {
        return "";
    }
    const size_t after = file.find('\n', end);
    return file.substr(0, begin) + tables() + (after == std::string::npos ? "" : file.substr(after + 1));
}

}  // namespace
}  // namespace tarnek::tool

int main(int argc, char **argv)
{
    using namespace tarnek::tool;
    if (argc == 1) {
        std::fputs(tables().c_str(), stdout);
        return 0;
    }
    const std::string mode = argv[1];
    if (argc != 3 || (mode != "--check" && mode != "--update")) {
        std::fprintf(stderr, "usage: %s [--check|--update FILE]\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string updated = with_tables(file);
    if (!in || updated.empty()) {
        std::fprintf(stderr, "%s: cannot read it, or it lacks the lines '%s' and '%s'\n", argv[2], kBegin, kEnd);
        return 2;
    }
    if (mode == "--check") {
        if (updated != file) {
            std::fprintf(stderr, "%s: its tables differ from the tool's record layouts; rebuild the target "
                                 "tarnek_update_dissector to rewrite them\n", argv[2]);
            return 1;
        }
        return 0;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out << updated;
    return out ? 0 : 1;
}
