// `tarnek report`: a recording of `tarnek demo --record`, or a capture, as one HTML page.
#include <memory>

#include "tools/cli/commands.h"
#include "tools/core/driver/driver_library.h"
#include "tools/core/files/command_files.h"
#include "tools/core/files/input_file.h"
#include "tools/core/files/output_file.h"
#include "tools/core/report/report.h"

namespace tarnek::tool {
namespace {

// Turns one input file into one HTML page, in a file or on standard output. Registration ties the
// parser to a shared options object, and parsing the subcommand starts the work: the paths are
// checked together, the driver library is loaded, a frame source is made from the input and the
// page is written from it. The output is committed once the page has been written, and the frame
// source is finished after that.
struct ReportOptions {
    std::string input;
    std::string output = "-";
};

void run(const GlobalOptions &global, const ReportOptions &o)
{
    CommandFiles().input(global.library).input(o.input).output(o.output, "-o").check();
    const DriverLibrary lib(global.library);
    InputFile file(o.input, "recording or capture");
    // Declared after `file`, so it is destroyed first; keep that order, since the source is made
    // from the open file.
    const std::unique_ptr<FrameSource> frames = recording_or_capture_frames(file);
    OutputFile out(o.output);
    write_report(lib, *frames, out);
    // Reached only when write_report returns normally; an exception leaves the output uncommitted.
    out.commit();
    finish_frames(*frames, "the page");
}

}  // namespace

void register_report(CLI::App &app, const GlobalOptions &global)
{
    // The callback runs after this function has returned, so it shares ownership of the options.
    // `global` is held by reference and must outlive parsing.
    auto o = std::make_shared<ReportOptions>();
    CLI::App *cmd = app.add_subcommand("report", "Turn a demo recording or a capture into one self-contained HTML "
                                                 "page: summary per generation, pictures, and an index of frames to open");
    cmd->add_option("file", o->input,
                    "Recording written by `tarnek demo --record FILE` (packed or JSON lines), or a capture (pcap, "
                    "pcapng)")
        ->required();
    cmd->add_option("-o,--output", o->output, "HTML file (default: standard output)");
    cmd->footer("Example: tarnek demo --record run.tkr && tarnek report run.tkr -o run.html");
    cmd->callback([&global, o] { run(global, *o); });
}

}  // namespace tarnek::tool
