// `tarnek replay`: a capture's requests through a build of the library, its replies compared.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "commands.h"
#include "driver_library.h"
#include "replay.h"
#include "tool_error.h"

namespace tarnek::tool {
namespace {

// Exit statuses of replay: every reply identical, some reply differs, the input could not be replayed.
constexpr int kReplayIdentical = 0;
constexpr int kReplayDiffers = 1;
constexpr int kReplayInputError = 2;

// Returns the status for a completed comparison only. Failures leave as exceptions, and the
// callback turns a ToolError into the input-error status.
int run(const GlobalOptions &global, const ReplayOptions &o)
{
    const DriverLibrary lib(global.library);
    const ReplaySummary summary = replay_capture(lib, o);
    write_text_file("-", replay_text(summary, o, lib.path()));
    return summary.differences.empty() ? kReplayIdentical : kReplayDiffers;
}

}  // namespace

void register_replay(CLI::App &app, const GlobalOptions &global)
{
    auto o = std::make_shared<ReplayOptions>();
    CLI::App *cmd = app.add_subcommand("replay", "Send every request of a capture through a build of the library "
                                                 "(over the kernel double) and compare each reply field by field");
    cmd->add_option("capture", o->input, "Capture (pcap, pcapng) or recording (JSON lines)")->required();
    // The comma delimiter lets one `--ignore a,b` do the work of two separate options.
    cmd->add_option("--ignore", o->ignore,
                    "Leave a field out of the comparison: a field name (peak_range_mm, ambient_dmax, reserved_400), "
                    "an indexed name (entries[3]) or a dotted path (results.xtalk_monitor); repeatable")
        ->delimiter(',');
    cmd->add_option("--max-differences", o->max_differences, "Stop after this many differences (0: no limit)")
        ->capture_default_str();
    cmd->add_option("--capture", o->capture, "Also write the replay's own datagrams to this file as a capture");
    cmd->footer("Exit status: 0 every reply identical, 1 a reply differs, 2 a usage or input error.\n"
                "Example: tarnek replay field.pcap --library build/tarnek_driver.so --ignore ambient_dmax");
    cmd->callback([&global, o] {
        int status = kReplayIdentical;
        // ToolError is handled here so that bad input ends with status 2 and cannot be mistaken
        // for a differing reply, which is 1. Other exception types pass on to the caller of the
        // parser.
        try {
            status = run(global, *o);
        } catch (const ToolError &e) {
            std::fprintf(stderr, "tarnek: error: %s\n", e.what());
            status = kReplayInputError;
        }
        // With every reply identical the callback returns normally and the program ends in the
        // usual way.
        if (status != kReplayIdentical) {
            std::cout.flush();
            // std::exit does not unwind the stack, so locals still alive here would not be
            // destroyed. The library and the summary are locals of run, which has already returned
            // or thrown; calling exit inside run would skip their destructors.
            std::exit(status);  // after every resource of the run is released
        }
    });
}

}  // namespace tarnek::tool
