// What the subcommands share: `--service-log` of the commands that run the service, and the warning line.
#include "tools/cli/commands.h"

#include <cstdio>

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

}  // namespace tarnek::tool
