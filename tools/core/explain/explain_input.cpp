// A frame of a recording or capture picked for an explanation.
#include "tools/core/explain/explain_input.h"

#include "tools/core/common/tool_error.h"
#include "tools/core/wire/datagram_layout.h"
#include "tools/core/wire/request_arguments.h"

namespace tarnek::tool {
// Reduces one exchange of a frame stream to the request, truth and title an explanation works
// from. pick_frame draws exchanges in order, numbers those that are histogram-processing requests,
// and hands the first match to explained_frame, which knows nothing of the stream. Numbering
// starts at 1 on each call.
ExplainedFrame explained_frame(const FrameExchange &f, uint64_t report_frame, const std::string &input_name)
{
    const ProcessSpec &hist = *find_process(protocol::IPP_PROC_HIST_PROCESS);
    ExplainedFrame e;
    e.request = {&hist, request_arguments(hist, f.request)};
    e.truth_known = f.truth_known;
    e.truth = f.truth;
    std::string where;
    // A scene name wins over a capture number. The scene's frame index counts from 0, so index 0
    // reads "frame 1 of the scene"; a negative index leaves the number out.
    if (!f.scene.empty()) {
        where = f.scene + (f.frame >= 0 ? ", frame " + std::to_string(f.frame + 1) + " of the scene" : "");
    } else if (f.capture_frame != 0) {
        where = "capture frame " + std::to_string(f.capture_frame);
    }
    e.title = input_name + " frame " + std::to_string(report_frame) + (where.empty() ? "" : " (" + where + ")");
    return e;
}

ExplainedFrame pick_frame(FrameSource &frames, const FramePick &pick)
{
    FrameExchange f;
    uint64_t number = 0;
    while (frames.next(f)) {
        if (!is_histogram_request(f)) {
            continue;
        }
        // Counted after the filter, so other exchanges take no number.
        ++number;
        // Zero in either field means "not asked for".
        if ((pick.report_frame != 0 && number == pick.report_frame) ||
            (pick.capture_frame != 0 && f.capture_frame == pick.capture_frame)) {
            return explained_frame(f, number, frames.name());
        }
    }
    // Comes first, as the count may then be incomplete.
    if (!frames.unread().empty()) {
        throw ToolError(frames.unread());
    }
    throw ToolError(pick.report_frame != 0
                        ? frames.name() + " has " + std::to_string(number) +
                              (number == 1 ? " histogram-processing frame" : " histogram-processing frames") +
                              ", no frame " + std::to_string(pick.report_frame)
                        : frames.name() + ": no histogram-processing request in capture frame " +
                              std::to_string(pick.capture_frame));
}

}  // namespace tarnek::tool
