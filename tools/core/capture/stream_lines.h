// Captures and recordings as the input of decode, process and report: every datagram or request of
// the stream in turn, in place of the single datagram or request those commands otherwise read.
#ifndef TARNEK_TOOLS_CAPTURE_COMMANDS_H
#define TARNEK_TOOLS_CAPTURE_COMMANDS_H

#include <string>

#include "tools/core/capture/datagram_stream.h"
#include "tools/core/capture/pairing.h"
#include "tools/core/driver/driver_library.h"
#include "tools/core/files/file_io.h"
#include "tools/core/capture/frame_source.h"
#include "tools/core/wire/record_json.h"

namespace tarnek::tool {

// One datagram of a stream as a line of a recording: exchange, kind, direction, frame, time, the
// decoded datagram (or "decode_error" when it cannot be decoded) and its bytes in hex.
json stream_line(const CapturedDatagram &d, const Exchange &exchange, uint64_t seq);

// `tarnek decode CAPTURE`: every datagram as one JSON line, exchange by exchange.
void decode_stream(InputFile &file, const std::string &output);
// `tarnek process CAPTURE`: every request processed offline, one JSON line (or table) each. Throws
// ToolError after the last one when any could not be processed or returned a status other than 0.
void process_stream(const DriverLibrary &lib, InputFile &file, bool tables);

// The report's frames from a capture, or from the lines `tarnek decode CAPTURE` writes: every answered
// exchange in capture order, read as the capture is (so the report's memory does not grow with it).
// The capture carries no scene, so the frames have no truth; each is named by its request's frame.
class CaptureFrameSource : public FrameSource {
public:
    // Reads an input already open, which must outlive the source.
    explicit CaptureFrameSource(InputFile &file);
    bool next(FrameExchange &frame) override;
    const std::string &name() const override { return datagrams_.name(); }
    std::string left_out() const override;
    std::string unread() const override;
    // The stream's notes on standard error, as decode and process give them.
    void print_notes() const;

private:
    DatagramStream datagrams_;
    ExchangeStream exchanges_;
    uint64_t cut_short_ = 0;
    uint64_t refused_ = 0;
};

// Prints the stream's notes (skipped frames, unpaired datagrams) on standard error, when there are any.
void print_stream_notes(const DatagramStream &source, const ExchangeCounts &counts);

}  // namespace tarnek::tool

#endif
