// What the report page says of all its frames together: the summaries per generation and per scene, the
// aggregate sweep, the time series and the counts of the overview, gathered frame by frame in bounded memory.
#ifndef TARNEK_TOOLS_CORE_REPORT_PAGE_TOTALS_H
#define TARNEK_TOOLS_CORE_REPORT_PAGE_TOTALS_H

#include <cstddef>
#include <string>
#include <vector>

#include "tools/core/analysis/scoring.h"
#include "tools/core/analysis/series.h"
#include "tools/core/analysis/sweep.h"
#include "tools/core/capture/frame_source.h"
#include "tools/core/report/frame_analysis.h"

namespace tarnek::tool {

struct PageTotals {
    SummaryAccumulator totals;
    std::vector<std::string> scenes;  // the scenes named apart, in the order they first appear
    std::vector<SummaryAccumulator> per_scene;
    SweepAccumulator sweep;
    SeriesAccumulator series;  // every field against the frame number
    size_t frames = 0;
    size_t mismatches = 0;      // frames the offline call does not reproduce
    size_t error_replies = 0;
    size_t other_requests = 0;  // requests of other processes, left out

    PageTotals();
    // Adds an analysed frame; returns the index of its scene on the page, or -1 for a frame of no scene
    // or of a scene beyond those named apart.
    int add(const FrameExchange &f, const FrameAnalysis &a);
    // The same without the time series, which is drawn from the request's records: for frames known by
    // their results alone (the Python package's summaries). Returns the scene's index as add() does.
    int add_scores(const FrameExchange &f, const FrameAnalysis &a);

private:
    int scene_index(const std::string &scene);
};

}  // namespace tarnek::tool

#endif
