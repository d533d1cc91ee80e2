// Reading netlink captures (pcap and pcapng, through libpcap): the protocol-38 datagrams of a capture
// with their direction and time, everything else skipped and counted.
#ifndef TARNEK_TOOLS_CORE_CAPTURE_PCAP_READER_H
#define TARNEK_TOOLS_CORE_CAPTURE_PCAP_READER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel_double/nlmon_layout.h"
#include "tarnek/tarnek_protocol.h"
#include "tools/core/common/byte_source.h"

namespace tarnek::tool {

enum class CaptureDirection { FromKernel, ToKernel, Unknown };

struct CapturedDatagram {
    uint64_t frame = 0;            // 1-based frame number in the file, as Wireshark counts
    int64_t seconds = 0;           // time stamp
    uint32_t nanoseconds = 0;
    CaptureDirection direction = CaptureDirection::Unknown;
    uint16_t packet_type = 0;      // as the cooked header gives it
    std::vector<uint8_t> datagram; // the netlink message, as far as the capture holds it
    uint32_t wire_length = 0;      // length of the netlink message on the wire
    bool cut_short() const { return datagram.size() < wire_length; }
};

// What the reader skipped, and why; every frame of the file is counted once.
struct CaptureCounts {
    uint64_t frames = 0;
    uint64_t datagrams = 0;         // protocol-38 datagrams handed out
    uint64_t other_link_type = 0;   // the whole capture is not of link type 253
    uint64_t no_cooked_header = 0;  // shorter than the 16-byte cooked header, or not netlink's
    uint64_t other_protocol = 0;    // netlink traffic of other protocols
    uint64_t empty = 0;             // a cooked header and no message
    uint64_t too_long = 0;          // longer than the receive buffer, protocol::NL_MSG_BUF_SIZE
    uint64_t cut_short = 0;         // handed out, but cut short by the snap length
    uint64_t unknown_direction = 0; // handed out, packet type neither to nor from the kernel
    uint64_t skipped() const { return other_link_type + no_cooked_header + other_protocol + empty + too_long; }
};

// One line summing up the counts: "12 frames, 10 datagrams of protocol 38; skipped: 2 of other ...".
std::string describe_counts(const CaptureCounts &counts);
// The skipped frames alone, by reason: "2 of other netlink protocols and 1 empty"; empty for none.
std::string describe_skipped(const CaptureCounts &counts);

// Whether the bytes begin like a pcap or pcapng file.
bool looks_like_capture(const uint8_t *bytes, size_t size);

// Where a capture's bytes come from: fills the buffer with up to `count` bytes and returns how many, 0 at
// the end; a failure throws ToolError. The tool's inputs hand theirs over this way (tools/file_io.h), so
// that libpcap reads the very stream that was opened, and checked, once.
using CaptureBytes = ByteSource;

class CaptureReader {
public:
    // Reads a capture from `read`; `name` is used in messages. Throws ToolError when it is no capture
    // libpcap can read.
    CaptureReader(CaptureBytes read, const std::string &name);
    // Reads a capture held in memory (the bytes must outlive the reader).
    CaptureReader(const uint8_t *bytes, size_t size, const std::string &name);
    ~CaptureReader();
    CaptureReader(const CaptureReader &) = delete;
    CaptureReader &operator=(const CaptureReader &) = delete;

    // The next protocol-38 datagram; false at the end of the capture, and also where a file that ends
    // inside a record was cut (cut() then says where). A frame whose record cannot be read otherwise (a
    // damaged record header, a failed read) throws ToolError naming it.
    bool next(CapturedDatagram &out);
    // Empty, or where the file was cut: "capture.pcap: frame 9: truncated dump file; tried to read ...".
    const std::string &cut() const { return cut_; }

    const CaptureCounts &counts() const { return counts_; }
    int link_type() const { return link_type_; }
    const std::string &name() const { return name_; }

    struct Handle;  // libpcap's side, and the stream it reads

private:
    std::unique_ptr<Handle> handle_;
    std::string name_;
    int link_type_ = 0;
    CaptureCounts counts_;
    std::string cut_;
};

}  // namespace tarnek::tool

#endif
