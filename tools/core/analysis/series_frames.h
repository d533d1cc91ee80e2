// The time series of a stream of frames: each histogram-processing exchange's reply against its number
// or its capture time.
#ifndef TARNEK_TOOLS_CORE_ANALYSIS_SERIES_FRAMES_H
#define TARNEK_TOOLS_CORE_ANALYSIS_SERIES_FRAMES_H

#include "tools/core/analysis/series.h"
#include "tools/core/capture/frame_source.h"

namespace tarnek::tool {

enum class SeriesAxis {
    Frame,        // the frame's number, as the report numbers its frames
    CaptureTime,  // seconds since the first frame's request, in a capture
};

// One frame of a stream into the series: its reply's results (an error reply as such), the ambient of its
// histogram, its DMAX where its generation writes them, its truth; at `x`.
void add_frame_to_series(SeriesAccumulator &series, const FrameExchange &frame, double x);

// Every histogram-processing frame of the stream; `generation`, when not 0, keeps that generation's
// frames only. Throws ToolError for capture time of a stream without time stamps (a demo recording).
void series_of_frames(FrameSource &frames, SeriesAxis axis, unsigned generation, SeriesAccumulator &series);

}  // namespace tarnek::tool

#endif
