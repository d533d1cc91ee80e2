// `tarnek report`: a recording of `tarnek demo --record` as one HTML page.
#include <memory>

#include "commands.h"
#include "driver_library.h"
#include "recording_reader.h"
#include "report.h"

namespace tarnek::tool {
namespace {

// Turns one recording into one HTML page, in a file or on standard output. Parsing the subcommand
// fills a shared options object and calls the run step, which loads the driver library, opens the
// recording, writes the page and then commits the output.
struct ReportOptions {
    std::string input;
    std::string output = "-";
};

void run(const GlobalOptions &global, const ReportOptions &o)
{
    const DriverLibrary lib(global.library);
    RecordingReader recording(o.input);
    // Opened after the library and the recording, so a failure in either leaves the output
    // untouched.
    OutputFile out(o.output);
    write_report(lib, recording, out);
    // Skipped when writing the page throws, so an incomplete page is not committed.
    out.commit();
}

}  // namespace

void register_report(CLI::App &app, const GlobalOptions &global)
{
    // Shared with the callback, which runs after this function has returned.
    auto o = std::make_shared<ReportOptions>();
    CLI::App *cmd = app.add_subcommand("report", "Turn a demo recording into one self-contained HTML page: summary "
                                                 "per generation, pictures, and an index of frames to open");
    cmd->add_option("file", o->input, "Recording written by `tarnek demo --record FILE`")->required();
    cmd->add_option("-o,--output", o->output, "HTML file (default: standard output)");
    cmd->footer("Example: tarnek demo --record run.jsonl && tarnek report run.jsonl -o run.html");
    cmd->callback([&global, o] { run(global, *o); });
}

}  // namespace tarnek::tool
