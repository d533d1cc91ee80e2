// One frame of the report: the service's reply beside an offline call of the same request, scored
// against the frame's truth, with its histogram picture.
#ifndef TARNEK_TOOLS_CORE_REPORT_FRAME_ANALYSIS_H
#define TARNEK_TOOLS_CORE_REPORT_FRAME_ANALYSIS_H

#include <string>

#include "tarnek/tarnek_records.h"
#include "tools/core/analysis/histogram_view.h"
#include "tools/core/analysis/scoring.h"
#include "tools/core/capture/frame_source.h"
#include "tools/core/driver/driver_library.h"

namespace tarnek::tool {

// One frame: the service's reply beside an offline call of the same request, and its score.
struct FrameAnalysis {
    unsigned generation = 0;
    bool reply_ok = false;
    std::string reply_status;
    TARNEK_range_results results;  // the reply's when it is ok, else the offline call's
    bool agrees = false;
    bool scored = false;
    FrameScore score;
    HistogramPicture picture;
};

// Runs the frame's request offline, compares the whole results record with the service's reply (an
// error reply agrees when the offline call fails with the status it carries), scores the reply's
// targets against the truth and draws the picture.
FrameAnalysis analyse_frame(const DriverLibrary &lib, const FrameExchange &f);

}  // namespace tarnek::tool

#endif
