// `tarnek export`: a recording or capture as CSV or HDF5.
#include <memory>

#include "tools/cli/commands.h"
#include "tools/cli/validators.h"
#include "tools/core/export/export.h"
#include "tools/core/files/command_files.h"
#include "tools/core/files/input_file.h"
#include "tools/core/files/output_file.h"

namespace tarnek::tool {
namespace {

struct ExportOptions {
    std::string input;
    std::string output = "-";
    std::string format;
};

void run(const ExportOptions &o)
{
    CommandFiles().input(o.input).output(o.output, "-o").check();
    InputFile file(o.input, "recording or capture");
    // The input is opened and recognised before the output is, so a file that is neither a
    // recording nor a capture is refused before an output exists.
    const std::unique_ptr<FrameSource> frames = recording_or_capture_frames(file);
    OutputFile out(o.output);
    export_frames(*frames, export_format(o.format, o.output), out);
    // Committed before finish_frames, so the frames that were exported are in place even if that
    // call then ends the command with an error about the input.
    out.commit();
    finish_frames(*frames, "the export");
}

}  // namespace

void register_export(CLI::App &app)
{
    auto o = std::make_shared<ExportOptions>();
    CLI::App *cmd = app.add_subcommand("export", "Write the histogram-processing frames of a recording or capture as "
                                                 "CSV (one row per target) or HDF5 (tables with their units)");
    cmd->add_option("file", o->input,
                    "Recording of `tarnek demo --record` (packed or JSON lines), capture (pcap, pcapng) or the JSON "
                    "lines of `tarnek decode CAPTURE`; - for standard input")
        ->required();
    cmd->add_option("-o,--output", o->output, "Where to write it (default: standard output)");
    cmd->add_option("--format", o->format, "csv or hdf5 (default: hdf5 for a name ending in .h5 or .hdf5, else csv)")
        ->check(one_of({"csv", "hdf5"}));
    cmd->footer("Columns, datasets and units: docs/tools.md.\n"
                "Example: tarnek export run.tkr -o run.csv && tarnek export run.tkr -o run.h5");
    // The callback owns a share of the options and so can run after this function has returned.
    cmd->callback([o] { run(*o); });
}

}  // namespace tarnek::tool
