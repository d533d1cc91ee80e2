// The capture reader: libpcap reads the records, this file picks out the protocol-38 netlink datagrams.
#include "tools/core/capture/pcap_reader.h"

#include <pcap/pcap.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "tarnek/tarnek_protocol.h"
#include "tools/core/common/tool_error.h"

namespace tarnek::tool {
namespace {

constexpr uint32_t kPcapMagicMicro = 0xA1B2C3D4u;
constexpr uint32_t kPcapMagicNano = 0xA1B23C4Du;
constexpr uint32_t kPcapngMagic = 0x0A0D0D0Au;

uint32_t swap32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

uint16_t be16(const uint8_t *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

std::string hex_start(const uint8_t *bytes, size_t size)
{
    std::string out;
    char b[4];
    for (size_t i = 0; i < size && i < 4; ++i) {
        std::snprintf(b, sizeof b, "%s%02x", i == 0 ? "" : " ", bytes[i]);
        out += b;
    }
    return out.empty() ? "is empty" : "starts with " + out;
}

// "a, b and c" of the non-zero counts.
std::string listed(const std::vector<std::pair<uint64_t, std::string>> &counts)
{
    std::vector<std::string> parts;
    for (const auto &c : counts) {
        if (c.first != 0) {
            parts.push_back(std::to_string(c.first) + " " + c.second);
        }
    }
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        out += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    }
    return out;
}

}  // namespace

struct CaptureReader::Handle {
    CaptureBytes read;
    uint8_t head[4] = {};  // the magic number, read first to tell a capture, then handed to libpcap
    size_t head_size = 0;
    size_t head_used = 0;
    std::string read_error;  // why `read` failed: its ToolError cannot pass through libpcap
    pcap_t *pcap = nullptr;
    std::FILE *file = nullptr;  // owned by pcap once opened
    ~Handle()
    {
        if (pcap != nullptr) {
            pcap_close(pcap);
        } else if (file != nullptr) {
            std::fclose(file);
        }
    }
};

namespace {

// The stream libpcap reads: the magic number already read, then whatever `read` gives.
ssize_t read_capture(void *cookie, char *buffer, size_t size)
{
    auto *h = static_cast<CaptureReader::Handle *>(cookie);
    if (h->head_used < h->head_size) {
        const size_t n = std::min(size, h->head_size - h->head_used);
        std::memcpy(buffer, h->head + h->head_used, n);
        h->head_used += n;
        return static_cast<ssize_t>(n);
    }
    try {
        return static_cast<ssize_t>(h->read(buffer, size));
    } catch (const std::exception &e) {
        h->read_error = e.what();
        errno = EIO;
        return -1;
    }
}

int close_capture(void *) { return 0; }  // the input belongs to the caller

// libpcap's words for a file that ends inside a record (of a pcap or a pcapng file), as a capture that
// was stopped or copied while being written does; any other failure is a damaged file.
bool is_cut(const std::string &error) { return error.find("truncated") != std::string::npos; }

}  // namespace

std::string describe_skipped(const CaptureCounts &c)
{
    return listed({{c.other_link_type, "of another link type"},
                   {c.no_cooked_header, "without a netlink cooked header"},
                   {c.other_protocol, "of other netlink protocols"},
                   {c.empty, "empty"},
                   {c.too_long, "longer than " + std::to_string(protocol::NL_MSG_BUF_SIZE) + " bytes"}});
}

std::string describe_counts(const CaptureCounts &c)
{
    std::string out = std::to_string(c.frames) + (c.frames == 1 ? " frame, " : " frames, ") +
                      std::to_string(c.datagrams) + " of netlink protocol " + std::to_string(protocol::IPP_NETLINK_PROTO);
    const std::string skipped = describe_skipped(c);
    if (!skipped.empty()) {
        out += "; skipped " + skipped;
    }
    const std::string marked = listed({{c.cut_short, "cut short by the snap length"},
                                       {c.unknown_direction, "neither to nor from the kernel"}});
    if (!marked.empty()) {
        out += "; " + marked;
    }
    return out;
}

bool looks_like_capture(const uint8_t *bytes, size_t size)
{
    if (size < 4) {
        return false;
    }
    uint32_t magic;
    std::memcpy(&magic, bytes, sizeof magic);
    for (uint32_t m : {kPcapMagicMicro, kPcapMagicNano}) {
        if (magic == m || magic == swap32(m)) {
            return true;
        }
    }
    return magic == kPcapngMagic;
}

CaptureReader::CaptureReader(CaptureBytes read, const std::string &name) : handle_(new Handle), name_(name)
{
    Handle &h = *handle_;
    h.read = std::move(read);
    while (h.head_size < sizeof h.head) {
        const size_t n = h.read(h.head + h.head_size, sizeof h.head - h.head_size);
        if (n == 0) {
            break;
        }
        h.head_size += n;
    }
    if (!looks_like_capture(h.head, h.head_size)) {
        throw ToolError(name + ": not a pcap or pcapng capture (the file " + hex_start(h.head, h.head_size) + ")");
    }
    h.file = fopencookie(&h, "rb", cookie_io_functions_t{read_capture, nullptr, nullptr, close_capture});
    if (h.file == nullptr) {
        throw ToolError(name + ": cannot read the capture");
    }
    char error[PCAP_ERRBUF_SIZE] = {};
    h.pcap = pcap_fopen_offline_with_tstamp_precision(h.file, PCAP_TSTAMP_PRECISION_NANO, error);
    if (h.pcap == nullptr) {
        throw ToolError(h.read_error.empty() ? name + ": bad capture header: " + error : h.read_error);
    }
    link_type_ = pcap_datalink(h.pcap);
}

CaptureReader::CaptureReader(const uint8_t *bytes, size_t size, const std::string &name)
    : CaptureReader(memory_bytes(bytes, size), name)
{
}

CaptureReader::~CaptureReader() = default;

namespace {

// The next record of the capture into `header` and `data`; false at the end, and where the file ends inside
// a record (a capture stopped in the middle of writing a frame: everything before it stands), which `cut`
// then names. A damaged record or a failed read throws ToolError naming it.
bool next_record(CaptureReader::Handle &h, const std::string &name, uint64_t frames, std::string &cut,
                 pcap_pkthdr **header, const u_char **data)
{
    const int rc = pcap_next_ex(h.pcap, header, data);
    if (rc == 1) {
        return true;
    }
    if (rc == PCAP_ERROR_BREAK) {
        return false;
    }
    if (!h.read_error.empty()) {
        throw ToolError(h.read_error);
    }
    const std::string error = pcap_geterr(h.pcap);
    const std::string where = name + ": frame " + std::to_string(frames + 1) + ": " + error;
    if (!is_cut(error)) {
        throw ToolError(where);
    }
    cut = where;
    return false;
}

// The protocol-38 datagram of a frame, with its direction and time; false for a frame that holds none,
// counted by why.
bool datagram_of_frame(const pcap_pkthdr &header, const u_char *data, int link_type, CaptureCounts &counts,
                       CapturedDatagram &out)
{
    if (link_type != static_cast<int>(kNetlinkLinkType)) {
        ++counts.other_link_type;
        return false;
    }
    // libpcap never hands out more than it was told was captured; the smaller of the two is what is here.
    const size_t captured = header.caplen < header.len ? header.caplen : header.len;
    if (captured < kCookedHeaderSize || be16(data + kCookedAddressTypeOffset) != kNetlinkAddressType) {
        ++counts.no_cooked_header;
        return false;
    }
    if (be16(data + kCookedProtocolOffset) != protocol::IPP_NETLINK_PROTO) {
        ++counts.other_protocol;
        return false;
    }
    const uint32_t wire = header.len - static_cast<uint32_t>(kCookedHeaderSize);
    if (wire == 0) {
        ++counts.empty;
        return false;
    }
    if (wire > protocol::NL_MSG_BUF_SIZE) {
        ++counts.too_long;
        return false;
    }
    out.frame = counts.frames;
    out.seconds = header.ts.tv_sec;
    out.nanoseconds = static_cast<uint32_t>(header.ts.tv_usec);  // nanoseconds at this precision
    out.packet_type = be16(data + kCookedPacketTypeOffset);
    out.direction = out.packet_type == kPacketToUserSpace ? CaptureDirection::FromKernel
                    : out.packet_type == kPacketToKernel  ? CaptureDirection::ToKernel
                                                          : CaptureDirection::Unknown;
    out.datagram.assign(data + kCookedHeaderSize, data + captured);
    out.wire_length = wire;
    ++counts.datagrams;
    counts.cut_short += out.cut_short() ? 1 : 0;
    counts.unknown_direction += out.direction == CaptureDirection::Unknown ? 1 : 0;
    return true;
}

}  // namespace

bool CaptureReader::next(CapturedDatagram &out)
{
    pcap_pkthdr *header = nullptr;
    const u_char *data = nullptr;
    while (next_record(*handle_, name_, counts_.frames, cut_, &header, &data)) {
        ++counts_.frames;
        if (datagram_of_frame(*header, data, link_type_, counts_, out)) {
            return true;
        }
    }
    return false;
}

}  // namespace tarnek::tool
