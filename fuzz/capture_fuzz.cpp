// Fuzz target: the tool's capture reader (libpcap underneath) on any bytes as a pcap or pcapng file.
// It must end with the frames read or with one ToolError, never crash, never hand out a datagram
// longer than the receive buffer or than its frame, nor an empty one that is not cut short, and count
// every frame it read exactly once.
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "tools/core/capture/pcap_reader.h"
#include "tools/core/common/tool_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace tarnek::tool;
    try {
        CaptureReader reader(data, size, "fuzz.pcap");
        CapturedDatagram d;
        uint64_t datagrams = 0;
        while (reader.next(d)) {
            ++datagrams;
            // Empty only when the snap length cut it off right after the cooked header.
            if ((d.datagram.empty() && !d.cut_short()) || d.datagram.size() > tarnek::protocol::NL_MSG_BUF_SIZE ||
                d.datagram.size() > d.wire_length ||
                d.frame != reader.counts().frames) {
                std::abort();
            }
            tarnek::fuzz::fold(d.datagram.data(), d.datagram.size());
        }
        const CaptureCounts &c = reader.counts();
        if (c.datagrams != datagrams || c.frames != c.datagrams + c.skipped() || c.cut_short > c.datagrams) {
            std::abort();
        }
    } catch (const ToolError &) {
        // A file that is no capture, or a damaged record: the one error line the tool prints.
    }
    return 0;
}
