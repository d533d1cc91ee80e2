// The HTML report of a stream of histogram-processing frames: the summary per generation, the aggregate
// pictures and an index of every frame, whose details the page draws only when that frame is opened.
#ifndef TARNEK_TOOLS_CORE_REPORT_REPORT_H
#define TARNEK_TOOLS_CORE_REPORT_REPORT_H

#include "tools/core/capture/frame_source.h"
#include "tools/core/driver/driver_library.h"
#include "tools/core/files/output_file.h"

namespace tarnek::tool {

// Reads the frames one at a time and writes the page as it goes: each frame is run offline, compared with
// the service's reply, scored against its truth and embedded as compact data; the summary and the
// pictures are gathered in bounded memory and written after the last frame; what the source could not
// read (FrameSource::unread) is named on the page. Throws ToolError for a source without a single frame.
void write_report(const DriverLibrary &lib, FrameSource &frames, OutputFile &out);

// The page's own script and style (report_page.js, report_page.css), compiled in.
extern const char *const kReportScript;
extern const char *const kReportStyle;

}  // namespace tarnek::tool

#endif
