// What the subcommands share: `--service-log` of the commands that run the service, the warning line, and
// the end of a command that wrote something from the frames of a recording or capture.
#include "tools/cli/commands.h"

#include <cstdio>

#include "tools/core/common/tool_error.h"

namespace tarnek::tool {

void add_service_log_option(CLI::App &cmd, std::string &destination)
{
    // A flag that may carry a file: `--service-log FILE` would take the capture of `replay` for the log.
    cmd.add_flag("--service-log{-}", destination,
                 "Show the service's log lines (off by default) on standard error, or with --service-log=FILE "
                 "write them to FILE");
}

std::string service_log_file(const std::string &destination) { return destination == "-" ? "" : destination; }

void print_warning(const std::string &text) { std::fprintf(stderr, "tarnek: warning: %s\n", text.c_str()); }

void finish_frames(const FrameSource &frames, const std::string &written)
{
    const std::string notes = frames.notes();
    if (!notes.empty()) {
        print_warning(notes);
    }
    // What was written stands for what could be read; the input itself is still bad.
    if (!frames.unread().empty()) {
        throw ToolError(frames.unread() + "; " + written + " was written from the rest of " + frames.name());
    }
}

}  // namespace tarnek::tool
