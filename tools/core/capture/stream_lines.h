// A capture or recording as JSON lines, one per datagram, exchange by exchange: what `tarnek decode
// CAPTURE` writes, and the reading of every exchange of a stream that it and `tarnek process` share.
#ifndef TARNEK_TOOLS_CORE_CAPTURE_STREAM_LINES_H
#define TARNEK_TOOLS_CORE_CAPTURE_STREAM_LINES_H

#include <cstdint>
#include <functional>
#include <string>

#include "tools/core/capture/datagram_stream.h"
#include "tools/core/capture/pairing.h"
#include "tools/core/common/json.h"
#include "tools/core/common/warnings.h"
#include "tools/core/files/input_file.h"

namespace tarnek::tool {

// One datagram of a stream as a line of a recording: exchange, kind, direction, frame, time, the
// decoded datagram (or "decode_error" when it cannot be decoded) and its bytes in hex.
json stream_line(const CapturedDatagram &d, const Exchange &exchange, uint64_t seq);
// What the snap length left of a datagram cut short: {"captured": bytes, "length": bytes on the wire}.
json cut_short_json(const CapturedDatagram &d);

// Every exchange of the stream handed to `take`; then the stream's notes to `warnings`, and the error of a
// stream that could not be read whole (a capture cut inside a frame, a damaged line) as a ToolError, after
// everything before it was handed on.
void for_each_exchange(DatagramStream &source, const std::function<void(const Exchange &)> &take,
                       const Warnings &warnings);

// Every datagram of the input as one JSON line, exchange by exchange, written to `output` ("-" for
// standard output), which is put in place when the whole input was read.
void decode_stream(InputFile &file, const std::string &output, const Warnings &warnings);

}  // namespace tarnek::tool

#endif
