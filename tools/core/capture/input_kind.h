// What kind of input a command was given: a capture, a packed recording, JSON lines of datagrams (a
// recording), or anything else, told from the input's first bytes and line without taking them.
#ifndef TARNEK_TOOLS_CORE_CAPTURE_INPUT_KIND_H
#define TARNEK_TOOLS_CORE_CAPTURE_INPUT_KIND_H

#include "tools/core/common/json.h"
#include "tools/core/files/input_file.h"

namespace tarnek::tool {

// What an input holds: a pcap or pcapng file, or a packed recording (by their first bytes); JSON lines of
// datagrams, whose first
// line is an object with "direction" and "bytes", either a recording of `tarnek demo --record` (its lines
// carry their context under "label") or the lines `tarnek decode CAPTURE` writes; or anything else (a
// datagram, a request). Only the first bytes and the first line are looked at, and left to be read.
enum class InputKind { Capture, PackedRecording, DemoRecording, DecodedCapture, Other };
InputKind classify_input(InputFile &file);
// Whether the input is read datagram by datagram: a capture, a packed recording or JSON lines of datagrams.
inline bool is_datagram_stream(InputKind kind) { return kind != InputKind::Other; }

// Whether a JSON line is one datagram of JSON lines of datagrams: an object with "direction" and "bytes".
bool is_recorded_line(const json &entry);

}  // namespace tarnek::tool

#endif
