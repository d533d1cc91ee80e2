// `tarnek replay`: a capture's requests through a build of the library, its replies compared.
#include <memory>
#include <new>

#include "tools/cli/commands.h"
#include "tools/cli/validators.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/driver/driver_library.h"
#include "tools/core/driver/service_log.h"
#include "tools/core/files/command_files.h"
#include "tools/core/files/output_file.h"
#include "tools/core/replay/replay.h"
#include "tools/core/replay/replay_text.h"

namespace tarnek::tool {
namespace {

// Exit statuses of replay: every captured request replayed and every captured reply compared, all
// alike; a reply differs or something of the capture escaped the comparison; the input could not be
// replayed, compared nothing, or the command line is wrong. A differing reply is replay's answer, not an
// error: 1 is taken by it, so replay's input errors are 2.
constexpr int kReplayIdentical = 0;
constexpr int kReplayDiffers = 1;
constexpr int kReplayInputError = kExitUsageError;

struct ReplayCommand {
    ReplayOptions replay;
    std::string service_log;
};

int run(const GlobalOptions &global, const ReplayCommand &command)
{
    const ReplayOptions &o = command.replay;
    check_ignored_names(o.ignore);  // a usage error before anything is loaded or read
    CommandFiles()
        .input(global.library)
        .input(o.input)
        .output("-", "")
        .output(o.capture, "--capture")
        .output(service_log_file(command.service_log), "--service-log")
        .check();
    const DriverLibrary lib(global.library);
    ServiceLog service_log(command.service_log);
    const ReplaySummary summary = replay_capture(lib, o);
    service_log.finish();
    if (!summary.compared_anything()) {
        throw ToolError(nothing_compared(summary, o), kReplayInputError);
    }
    write_text_file("-", replay_text(summary, o, lib.path()));
    return summary.passes() ? kReplayIdentical : kReplayDiffers;
}

// Runs the replay; a failure becomes the one error line with replay's status for it.
int run_with_replay_status(const GlobalOptions &global, const ReplayCommand &o)
{
    try {
        return run(global, o);
    } catch (const ToolError &e) {
        throw ToolError(e.what(), kReplayInputError);
    } catch (const std::bad_alloc &) {
        throw ToolError("out of memory", kReplayInputError);
    } catch (const std::exception &e) {
        throw ToolError(e.what(), kReplayInputError);
    }
}

}  // namespace

void register_replay(CLI::App &app, const GlobalOptions &global)
{
    auto command = std::make_shared<ReplayCommand>();
    ReplayOptions *o = &command->replay;
    CLI::App *cmd = app.add_subcommand("replay", "Send every request of a capture through a build of the library "
                                                 "(over the kernel double) and compare each reply field by field");
    cmd->add_option("capture", o->input,
                    "Capture (pcap, pcapng) or recording of `tarnek demo --record` (packed or JSON lines); - for "
                    "standard input")
        ->required();
    cmd->add_option("--ignore", o->ignore,
                    "Leave a field out of the comparison: a field name (peak_range_mm, ambient_dmax, reserved_400), "
                    "an indexed name (entries[3]) or a dotted path (results.xtalk_monitor); repeatable")
        ->delimiter(',');
    cmd->add_option("--max-differences", o->max_differences, "Stop after this many differences (0: no limit)")
        ->check(whole_number(0, UINT64_MAX))
        ->capture_default_str();
    cmd->add_option("--capture", o->capture, "Also write the replay's own datagrams to this file as a capture");
    add_service_log_option(*cmd, command->service_log);
    cmd->footer("Exit status: 0 every request replayed and every reply compared, all identical; 1 a reply differs or "
                "part of the capture was not replayed or compared (the summary counts it); 2 a usage or input error, "
                "or nothing compared.\n"
                "Example: tarnek replay field.pcap --library build/tarnek_driver.so --ignore ambient_dmax");
    cmd->callback([&global, command] {
        const int status = run_with_replay_status(global, *command);
        if (status != kReplayIdentical) {
            throw ExitStatus(status);  // the summary and the differences say why
        }
    });
}

}  // namespace tarnek::tool
