// The frame an explanation is of: one frame of a recording or capture, picked by its number as the
// report numbers its frames or by its frame in the capture, with its request and what the input knows of
// its scene.
#ifndef TARNEK_TOOLS_CORE_EXPLAIN_EXPLAIN_INPUT_H
#define TARNEK_TOOLS_CORE_EXPLAIN_EXPLAIN_INPUT_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/core/capture/frame_source.h"
#include "tools/core/process/process_runner.h"
#include "tools/core/scene/scene.h"

namespace tarnek::tool {

// Which frame of a stream: the n-th histogram-processing exchange from 1 (`report_frame`, the number of
// the report's index), or the exchange whose request is frame `capture_frame` of a capture.
struct FramePick {
    uint64_t report_frame = 0;
    uint64_t capture_frame = 0;
};

struct ExplainedFrame {
    ProcessRequest request;
    bool truth_known = false;
    std::vector<TargetTruth> truth;
    std::string title;  // "run.jsonl frame 12 (two-targets, frame 1 of the scene)"
};

// Reads the stream up to the frame picked; a ToolError names a number beyond the stream's frames.
ExplainedFrame pick_frame(FrameSource &frames, const FramePick &pick);

// The request of a frame of a stream, and the frame's title.
ExplainedFrame explained_frame(const FrameExchange &f, uint64_t report_frame, const std::string &input_name);

}  // namespace tarnek::tool

#endif
