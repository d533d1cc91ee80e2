// `tarnek export`: the histogram-processing frames of any input the tool reads (a recording, packed or JSON
// lines, a capture, the JSON lines of a decoded capture) as CSV or HDF5, for the tools engineers use.
#ifndef TARNEK_TOOLS_CORE_EXPORT_EXPORT_H
#define TARNEK_TOOLS_CORE_EXPORT_EXPORT_H

#include <string>

#include "tools/core/capture/frame_source.h"
#include "tools/core/export/export_frame.h"
#include "tools/core/files/output_file.h"

namespace tarnek::tool {

enum class ExportFormat { Csv, Hdf5 };
// By the option when given ("csv", "hdf5"), else by the output's name: HDF5 for .h5 and .hdf5, else CSV.
ExportFormat export_format(const std::string &option, const std::string &output);

// Writes every frame of the source into `out`; throws ToolError for a source without a single frame.
ExportCounts export_frames(FrameSource &frames, ExportFormat format, OutputFile &out);

}  // namespace tarnek::tool

#endif
