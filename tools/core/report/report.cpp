// The report page, written while the frames stream in: their data first, the summary, pictures and
// index after the last one (the page's style puts those on top).
#include "tools/core/report/report.h"

#include "tools/core/common/tool_error.h"
#include "tools/core/report/frame_analysis.h"
#include "tools/core/report/frame_chunks.h"
#include "tools/core/report/page_sections.h"
#include "tools/core/report/page_totals.h"
#include "tools/core/wire/datagram_layout.h"

namespace tarnek::tool {
namespace {

// An input without a single frame, named by what is wrong with its lines when none could be read.
ToolError no_frames(const FrameSource &frames)
{
    return ToolError(frames.unread().empty() ? frames.name() + ": no histogram-processing frame with its reply"
                                             : frames.unread());
}

// Every frame from `first` on, analysed, added to the totals and written as page data.
void write_frames(const DriverLibrary &lib, FrameSource &frames, FrameExchange &first, PageTotals &totals,
                  OutputFile &out)
{
    FrameChunks chunks(out);
    FrameExchange &f = first;
    do {
        if (!is_histogram_request(f)) {
            ++totals.other_requests;
            continue;
        }
        const FrameAnalysis a = analyse_frame(lib, f);
        const int scene = totals.add(f, a);
        chunks.add(totals.frames, scene, f, a);
    } while (frames.next(f));
    chunks.finish();
}

}  // namespace

void write_report(const DriverLibrary &lib, FrameSource &frames, OutputFile &out)
{
    FrameExchange f;
    if (!frames.next(f)) {
        throw no_frames(frames);
    }
    out.write(page_head(frames.name()));
    PageTotals totals;
    write_frames(lib, frames, f, totals, out);
    if (totals.frames == 0) {
        throw no_frames(frames);
    }
    std::string buffer = meta_script(totals.scenes, frames.name());
    buffer += overview_section(frames.name(), totals, frames.left_out(), frames.unread());
    buffer += summary_section(totals);
    buffer += sweep_section(totals.sweep);
    buffer += series_section(frames.name(), totals.series);
    buffer += reading_guide();
    buffer += index_section_and_end();
    out.write(buffer);
}

}  // namespace tarnek::tool
