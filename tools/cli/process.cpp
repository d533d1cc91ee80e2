// `tarnek process`: any of the four processes offline, from a JSON request.
#include <memory>

#include "tools/cli/commands.h"
#include "tools/cli/validators.h"
#include "tools/core/capture/input_content.h"
#include "tools/core/capture/input_kind.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/driver/driver_library.h"
#include "tools/core/files/command_files.h"
#include "tools/core/files/input_file.h"
#include "tools/core/files/output_file.h"
#include "tools/core/process/process_json.h"
#include "tools/core/process/process_runner.h"
#include "tools/core/process/process_stream.h"
#include "tools/core/process/requests.h"
#include "tools/core/process/result_text.h"

namespace tarnek::tool {
namespace {

struct ProcessOptions {
    std::string input;
    std::string format = "both";
    unsigned template_process = 0;
};

void run(const GlobalOptions &global, const ProcessOptions &o)
{
    if (o.template_process != 0 && !o.input.empty()) {
        throw UsageError("process: give a request FILE or --template N, not both (--template prints a request to "
                         "start from, and reads none)");
    }
    if (o.template_process == 0 && o.input.empty()) {
        throw UsageError("process: give a request FILE (or --template N for a request to start from)");
    }
    CommandFiles().input(global.library).input(o.input).output("-", "").check();
    const DriverLibrary lib(global.library);
    if (o.template_process != 0) {
        write_text_file("-", request_to_json(template_request(lib, o.template_process)).dump(2) + "\n");
        return;
    }
    InputFile file(o.input, "request file, capture or recording");
    const InputKind kind = classify_input(file);
    if (is_datagram_stream(kind)) {
        // Every request of a capture or recording.
        const StreamProcessing processed = process_stream(lib, file, "-", o.format == "table", print_warning);
        if (processed.failed != 0) {
            throw ToolError(processed.failures());
        }
        return;
    }
    const InputContent content = input_content(file, kind);
    refuse_content(file, content, {Content::Request, Content::Datagram, Content::JsonDocument},
                   "a request (JSON), capture or recording", decode_hint(content, o.input));
    const ProcessResult result = run_process(lib, request_from_json(lib, parse_json(read_json_text(file), o.input)));
    if (o.format != "json") {
        write_text_file("-", result_table(result));
    }
    if (o.format != "table") {
        write_text_file("-", result_to_json(result).dump(2) + "\n");
    }
    if (result.status != TARNEK_STATUS_OK) {
        throw ToolError(failure_text(result));
    }
}

}  // namespace

void register_process(CLI::App &app, const GlobalOptions &global)
{
    auto o = std::make_shared<ProcessOptions>();
    CLI::App *cmd = app.add_subcommand("process", "Run one process offline from a JSON request, calling the "
                                                  "exported function directly");
    cmd->add_option("file", o->input,
                    "Request: {\"process\": 1..4, \"arguments\": {...}} with records by field name, or a request "
                    "datagram as decode writes it; - for standard input. A capture (pcap, pcapng) or recording: every "
                    "request, one JSON line each (tables with --format table)");
    cmd->add_option("--format", o->format, "What to print")
        ->check(one_of({"both", "table", "json"}))
        ->capture_default_str();
    cmd->add_option("--template", o->template_process,
                    "Print a complete request for process N (1 to 4), built from the default scene")
        ->check(whole_number(1, 4));
    cmd->footer("Exit status 1 when the process returns a status other than 0 (its results are printed first); for a "
                "capture or recording, when any request fails (after every request's line).\n"
                "Fields left out start from the defaults (docs/tools.md): the configuration records from the "
                "tool's default configuration, histograms as the library's initialiser makes them, the rest 0.\n"
                "Example: tarnek process --template 1 > request.json && tarnek process request.json");
    cmd->callback([&global, o] { run(global, *o); });
}

}  // namespace tarnek::tool
