// Datagram streams: the protocol-38 datagrams of a capture or of a recording, one by one, and the
// exchanges they make when requests are paired with their replies.
#ifndef TARNEK_TOOLS_CAPTURE_INPUT_H
#define TARNEK_TOOLS_CAPTURE_INPUT_H

#include <cstdint>
#include <deque>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "capture_reader.h"

namespace tarnek::tool {

enum class InputKind { Capture, Recording, Other };

// A pcap or pcapng file (by its first bytes), a recording (its first line is a JSON object with
// "direction" and "bytes", as `tarnek demo --record` and `tarnek decode CAPTURE` write them), or other.
InputKind classify_input(const std::string &path);

// The datagrams of a capture or a recording, in file order. For a recording the frame number and time
// are those that `tarnek decode CAPTURE` wrote, else the line number and 0.
class DatagramStream {
public:
    // Throws ToolError when the file is neither a capture nor a recording.
    explicit DatagramStream(const std::string &path);
    bool next(CapturedDatagram &out);
    bool is_capture() const { return capture_ != nullptr; }
    const std::string &name() const { return name_; }
    CaptureCounts counts() const;

private:
    bool next_recorded(CapturedDatagram &out);

    std::string name_;
    std::unique_ptr<CaptureReader> capture_;
    std::ifstream recording_;
    CaptureCounts recorded_;
    uint64_t line_ = 0;
};

// The direction a datagram went: from the cooked header, else from the netlink length (the service
// writes 4112 into every message it sends).
CaptureDirection direction_of(const CapturedDatagram &d);
// Whether a message to the kernel is the service's ping rather than a reply.
bool is_ping(const CapturedDatagram &d);

struct Exchange {
    enum class Kind { Answered, Unanswered, Ping, ReplyWithoutRequest };
    Kind kind = Kind::Answered;
    uint64_t number = 0;                      // 1-based, counting answered and unanswered requests
    std::optional<CapturedDatagram> request;  // Answered, Unanswered
    std::optional<CapturedDatagram> reply;    // Answered, Ping, ReplyWithoutRequest
};

struct ExchangeCounts {
    uint64_t requests = 0;
    uint64_t answered = 0;
    uint64_t unanswered = 0;
    uint64_t pings = 0;
    uint64_t replies_without_request = 0;
};

// Pairs every reply with the earliest waiting request that has the same opaque fields and process
// number (the service copies them back, and answers in order); requests passed over by a later
// reply, or left waiting at the end, are unanswered. Requests come out in capture order.
class ExchangeStream {
public:
    explicit ExchangeStream(DatagramStream &source) : source_(source) {}
    bool next(Exchange &out);
    const ExchangeCounts &counts() const { return counts_; }

    // Requests waiting for a reply beyond this many are taken as unanswered, so memory stays bounded.
    static constexpr size_t kMaxWaiting = 1024;

private:
    void take(const CapturedDatagram &d);
    // The oldest waiting request as an exchange, answered by `reply` or, when null, unanswered.
    void push_oldest(const CapturedDatagram *reply);

    DatagramStream &source_;
    std::deque<CapturedDatagram> waiting_;
    std::deque<Exchange> ready_;
    ExchangeCounts counts_;
    uint64_t numbered_ = 0;
    bool ended_ = false;
};

// A line for standard error after reading a stream: what was skipped and what did not pair, or empty
// when every datagram was of the protocol and every request had its reply.
std::string stream_notes(const DatagramStream &source, const ExchangeCounts &counts);

}  // namespace tarnek::tool

#endif
