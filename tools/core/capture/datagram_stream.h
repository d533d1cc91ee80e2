// Datagram streams: the protocol-38 datagrams of a capture or of a recording (packed or JSON lines), one by
// one, and what each one is (request, reply, ping, control message).
#ifndef TARNEK_TOOLS_CORE_CAPTURE_DATAGRAM_STREAM_H
#define TARNEK_TOOLS_CORE_CAPTURE_DATAGRAM_STREAM_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/core/capture/input_kind.h"
#include "tools/core/capture/packed_recording.h"
#include "tools/core/capture/pcap_reader.h"

namespace tarnek::tool {

class InputFile;
class LineReader;

// Lines (or blocks) of a recording that could not be read, kept for the messages that name them: how many,
// and the first few with where they are and what is wrong.
struct DamagedLines {
    static constexpr size_t kNamed = 10;
    uint64_t count = 0;
    std::vector<std::string> named;  // "run.jsonl line 12: malformed JSON: ..."
    const char *parts = "lines";     // what was damaged, in the plural: "lines" of JSON, "parts" of a packed file
    void add(const std::string &message);
    // "run.jsonl line 12: malformed JSON: ...", or "3 damaged lines: ...; ...; ..."; empty for none.
    std::string describe() const;
};
// The damage a packed recording's reader found, as damaged parts.
DamagedLines damage_of(const PackedRecordingReader &reader);

// The datagrams of a capture, a packed recording or JSON lines of datagrams, in file order. For lines, the
// frame number and time are those that `tarnek decode CAPTURE` wrote, else the line number and 0; for a
// packed recording, the record's capture frame and time where it has them, else its number from 1 and 0.
class DatagramStream {
public:
    // Reads an input already open, which must outlive the stream; throws ToolError when it is neither a
    // capture nor JSON lines of datagrams.
    explicit DatagramStream(InputFile &file);
    // Opens the file ("-": standard input) as a capture or recording.
    explicit DatagramStream(const std::string &path);
    ~DatagramStream();
    // The next datagram; false at the end, or where a capture or packed file was cut (cut() says so). A
    // line of JSON that is no datagram, or a damaged block, is passed over and counted among damaged().
    bool next(CapturedDatagram &out);
    bool is_capture() const { return capture_ != nullptr; }
    bool is_packed() const { return packed_ != nullptr; }
    const std::string &name() const { return name_; }
    CaptureCounts counts() const;
    // Where a capture file ends inside a frame ("FILE: frame 9: truncated dump file; ..."), or where a
    // packed file was cut; empty for neither.
    std::string cut() const;
    const DamagedLines &damaged() const { return damaged_; }
    // What could not be read, in one line: where the capture was cut, the damaged lines; empty when
    // every frame and line was read.
    std::string unread() const;

private:
    void open();
    bool next_recorded(CapturedDatagram &out);
    bool next_packed(CapturedDatagram &out);
    bool read_recorded(std::string_view line, uint64_t number, CapturedDatagram &out);

    std::unique_ptr<InputFile> owned_;
    InputFile &file_;
    std::string name_;
    std::unique_ptr<CaptureReader> capture_;
    std::unique_ptr<PackedRecordingReader> packed_;
    std::unique_ptr<LineReader> lines_;
    CaptureCounts recorded_;
    DamagedLines damaged_;
};

// The direction a datagram went: from the cooked header, else from the netlink length (the service
// writes its buffer size into every message it sends).
CaptureDirection direction_of(const CapturedDatagram &d);
// Whether a message to the kernel is the service's ping rather than a reply: 32 bytes, payload 16, the
// rest of its ipp_header zero.
bool is_ping(const CapturedDatagram &d);
// Whether a message from the kernel is one of netlink's own control messages (no-op, error, done,
// overrun), which the service does not answer.
bool is_control_message(const CapturedDatagram &d);

// A field of a datagram's frame header; the bytes a datagram does not carry count as 0, as the service
// counts them.
uint8_t header_u8(const std::vector<uint8_t> &d, size_t i);
uint16_t header_u16(const std::vector<uint8_t> &d, size_t i);
uint32_t header_u32(const std::vector<uint8_t> &d, size_t i);

}  // namespace tarnek::tool

#endif
