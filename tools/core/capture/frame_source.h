// The report's input: a stream of histogram-processing exchanges, read one at a time, so that the
// report's memory does not grow with the input's length. A demo recording (recording_reader.h) and a
// capture of the kernel driver's traffic (capture_commands.h) are the two sources.
#ifndef TARNEK_TOOLS_CORE_CAPTURE_FRAME_SOURCE_H
#define TARNEK_TOOLS_CORE_CAPTURE_FRAME_SOURCE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/core/scene/scene.h"
#include "tools/core/wire/datagram_layout.h"

namespace tarnek::tool {

// One process-1 request and the service's reply to it, with what the source knows of the scene.
struct FrameExchange {
    Bytes request;
    Bytes reply;
    std::string scene;         // the scene's name; empty when the source does not know it
    int64_t frame = -1;        // the frame's number within its scene, from 0; -1 when unknown
    bool truth_known = false;  // whether `truth` is the scene's truth (which may hold no target)
    std::vector<TargetTruth> truth;
    std::string origin;        // where the exchange stands in the input, for messages ("run.jsonl line 12")
    uint64_t capture_frame = 0;  // the request's frame number in a capture, from 1; 0 for other inputs
    bool has_time = false;       // whether the input gives the request's time (a capture does)
    int64_t seconds = 0;         // the request's time stamp
    uint32_t nanoseconds = 0;
    // The request's time in seconds, where has_time says the input gives it.
    double time_seconds() const { return static_cast<double>(seconds) + nanoseconds * 1e-9; }
};

class FrameSource {
public:
    virtual ~FrameSource() = default;
    // The next exchange; false at the end of the input. Throws ToolError for input it cannot read.
    virtual bool next(FrameExchange &frame) = 0;
    // The input's name, as the page names it.
    virtual const std::string &name() const = 0;
    // What the source left out, in words for the page ("2 requests without a reply"); empty for nothing.
    virtual std::string left_out() const { return ""; }
    // What of the input could not be read, in one line: where a capture was cut short, the damaged lines
    // of a recording. The frames around it are read all the same; a report of such an input is written
    // and then fails.
    virtual std::string unread() const { return ""; }
    // What the reader noted of the input beside the frames (skipped frames, unpaired datagrams of a
    // capture), in one line for a warning; empty for nothing.
    virtual std::string notes() const { return ""; }
};

// Whether an exchange is a histogram-processing request (process 1): the frames a report and an
// explanation number.
bool is_histogram_request(const FrameExchange &frame);
// The same of a request datagram alone.
bool is_histogram_request(const Bytes &request);

class InputFile;
enum class InputKind;

// The frames of an input already open, which must outlive the source: of a capture or of the JSON lines
// that decode writes of one, the histogram-processing exchanges; of a demo recording, its frames with
// their scenes and truth.
std::unique_ptr<FrameSource> frames_of(InputFile &file, InputKind kind);

// The frames of a file that must be a recording or a capture (packed or JSON lines, pcap or pcapng, or
// decode's lines of one); anything else is refused with a ToolError naming what it holds.
std::unique_ptr<FrameSource> recording_or_capture_frames(InputFile &file);

}  // namespace tarnek::tool

#endif
