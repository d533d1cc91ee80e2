// Datagram streams: the protocol-38 datagrams of a capture or of a recording, one by one, and the
// exchanges they make when requests are paired with their replies.
#ifndef TARNEK_TOOLS_CAPTURE_INPUT_H
#define TARNEK_TOOLS_CAPTURE_INPUT_H

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "capture_reader.h"

namespace tarnek::tool {

class InputFile;
class LineReader;

// What an input holds: a pcap or pcapng file (by its first bytes); JSON lines of datagrams, whose first
// line is an object with "direction" and "bytes", either a recording of `tarnek demo --record` (its lines
// carry their context under "label") or the lines `tarnek decode CAPTURE` writes; or anything else (a
// datagram, a request). Only the first bytes and the first line are looked at, and left to be read.
enum class InputKind { Capture, DemoRecording, DecodedCapture, Other };
InputKind classify_input(InputFile &file);
// Whether the input is read datagram by datagram: a capture or JSON lines of datagrams.
inline bool is_datagram_stream(InputKind kind) { return kind != InputKind::Other; }

// The datagrams of a capture or of JSON lines of datagrams, in file order. For lines, the frame number
// and time are those that `tarnek decode CAPTURE` wrote, else the line number and 0.
class DatagramStream {
public:
    // Reads an input already open, which must outlive the stream; throws ToolError when it is neither a
    // capture nor JSON lines of datagrams.
    explicit DatagramStream(InputFile &file);
    // Opens the file ("-": standard input) as a capture or recording.
    explicit DatagramStream(const std::string &path);
    ~DatagramStream();
    bool next(CapturedDatagram &out);
    bool is_capture() const { return capture_ != nullptr; }
    const std::string &name() const { return name_; }
    CaptureCounts counts() const;

private:
    void open();
    bool next_recorded(CapturedDatagram &out);

    std::unique_ptr<InputFile> owned_;
    InputFile &file_;
    std::string name_;
    std::unique_ptr<CaptureReader> capture_;
    std::unique_ptr<LineReader> lines_;
    CaptureCounts recorded_;
};

// The direction a datagram went: from the cooked header, else from the netlink length (the service
// writes its buffer size into every message it sends).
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
