// Captures and recordings as the input of decode, process and report: every datagram or request of
// the stream in turn, in place of the single datagram or request those commands otherwise read.
#ifndef TARNEK_TOOLS_CAPTURE_COMMANDS_H
#define TARNEK_TOOLS_CAPTURE_COMMANDS_H

#include <string>

#include "capture_input.h"
#include "driver_library.h"
#include "record_json.h"

namespace tarnek::tool {

// Whether `path` is a capture or a recording (and not a single datagram or a JSON request).
bool is_datagram_stream(const std::string &path);

// One datagram of a stream as a line of a recording: exchange, kind, direction, frame, time, the
// decoded datagram (or "decode_error" when it cannot be decoded) and its bytes in hex.
json stream_line(const CapturedDatagram &d, const Exchange &exchange, uint64_t seq);

// `tarnek decode CAPTURE`: every datagram as one JSON line, exchange by exchange.
void decode_stream(const std::string &path, const std::string &output);
// `tarnek process CAPTURE`: every request processed offline, one JSON line (or table) each.
void process_stream(const DriverLibrary &lib, const std::string &path, bool tables);
// The histogram-processing exchanges of a stream as the recording that `tarnek report` reads.
std::string report_recording(const std::string &path);

// Prints the stream's notes (skipped frames, unpaired datagrams) on standard error, when there are any.
void print_stream_notes(const DatagramStream &source, const ExchangeCounts &counts);

}  // namespace tarnek::tool

#endif
