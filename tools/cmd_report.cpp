// `tarnek report`: a recording of `tarnek demo --record` as one HTML page.
#include <memory>

#include "capture_commands.h"
#include "commands.h"
#include "driver_library.h"
#include "report.h"

namespace tarnek::tool {
namespace {

struct ReportOptions {
    std::string input;
    std::string output = "-";
};

void run(const GlobalOptions &global, const ReportOptions &o)
{
    const DriverLibrary lib(global.library);
    // A capture becomes the recording of its histogram-processing exchanges.
    const bool capture = classify_input(o.input) == InputKind::Capture;
    write_text_file(o.output, html_report(lib, capture ? report_recording(o.input) : read_text_file(o.input), o.input));
}

}  // namespace

void register_report(CLI::App &app, const GlobalOptions &global)
{
    auto o = std::make_shared<ReportOptions>();
    CLI::App *cmd = app.add_subcommand("report", "Turn a demo recording into one self-contained HTML page");
    cmd->add_option("file", o->input, "Recording written by `tarnek demo --record FILE`, or a capture (pcap, pcapng)")->required();
    cmd->add_option("-o,--output", o->output, "HTML file (default: standard output)");
    cmd->footer("Example: tarnek demo --record run.jsonl && tarnek report run.jsonl -o run.html");
    cmd->callback([&global, o] { run(global, *o); });
}

}  // namespace tarnek::tool
