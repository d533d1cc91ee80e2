// The export of an input's frames, as CSV or HDF5.
#include "tools/core/export/export.h"

#include "tools/core/common/tool_error.h"
#include "tools/core/export/csv_export.h"
#include "tools/core/export/hdf5_export.h"

namespace tarnek::tool {
namespace {

// Picks CSV or HDF5 for an export and streams the frames of a source through the matching writer
// into one output. The format comes from the option if there is one, else from the ending of the
// output's name. Each frame goes to the writer as it is read, and the writer's finish runs only
// once a frame was counted; a source without one ends in an error.
bool ends_with(const std::string &text, const std::string &suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

ToolError no_frames(const FrameSource &frames)
{
    return ToolError(frames.unread().empty() ? frames.name() + ": no histogram-processing frame with its reply"
                                             : frames.unread());
}

}  // namespace

ExportFormat export_format(const std::string &option, const std::string &output)
{
    // A given option wins over the name: csv with out.h5 still gives CSV.
    if (!option.empty()) {
        return option == "hdf5" ? ExportFormat::Hdf5 : ExportFormat::Csv;
    }
    return ends_with(output, ".h5") || ends_with(output, ".hdf5") ? ExportFormat::Hdf5 : ExportFormat::Csv;
}

ExportCounts export_frames(FrameSource &frames, ExportFormat format, OutputFile &out)
{
    ExportCounts counts;
    if (format == ExportFormat::Csv) {
        CsvExport csv(out);
        counts = for_each_export_frame(frames, [&csv](const ExportFrame &e) { csv.add(e); });
        if (counts.frames == 0) {
            throw no_frames(frames);
        }
        csv.finish();
        return counts;
    }
    Hdf5Export hdf5(frames.name());
    counts = for_each_export_frame(frames, [&hdf5](const ExportFrame &e) { hdf5.add(e); });
    if (counts.frames == 0) {
        throw no_frames(frames);
    }
    hdf5.finish(out);
    return counts;
}

}  // namespace tarnek::tool
