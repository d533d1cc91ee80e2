// The parts of the report page: its head, the data of the page's script, the overview, the summary
// tables, the aggregate sweep, how to read the frames, and the index that the script fills.
#ifndef TARNEK_TOOLS_CORE_REPORT_PAGE_SECTIONS_H
#define TARNEK_TOOLS_CORE_REPORT_PAGE_SECTIONS_H

#include <string>
#include <vector>

#include "tools/core/analysis/series.h"
#include "tools/core/analysis/sweep.h"
#include "tools/core/report/page_totals.h"

namespace tarnek::tool {

// The page up to its frames' data: style and header.
std::string page_head(const std::string &input_name);
// The page's data beside the frames: the scenes' names, the words of the range statuses, sigma's unit,
// the dash of a field that was not produced, and the command line that explains a frame of the input.
std::string meta_script(const std::vector<std::string> &scenes, const std::string &input_name);
// The counts of the page and what the input left out or could not be read.
std::string overview_section(const std::string &input_name, const PageTotals &t, std::string left_out,
                             const std::string &unread);
// The summary per generation, and per scene and generation.
std::string summary_section(const PageTotals &t);
// Reported against true range of every true target, or why there is nothing to draw.
std::string sweep_section(const SweepAccumulator &sweep);
// Every frame's fields against its number, as `tarnek plot series` draws them.
std::string series_section(const std::string &input_name, const SeriesAccumulator &series);
// Units, sigma, the range statuses and the dash, in words.
std::string reading_guide();
// The index of frames, which the page's script fills, the script itself and the end of the page.
std::string index_section_and_end();

}  // namespace tarnek::tool

#endif
