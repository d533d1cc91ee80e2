// `--service-log`, the option of the commands that run the service (demo, replay).
#include "tools/cli/commands.h"

namespace tarnek::tool {

void add_service_log_option(CLI::App &cmd, std::string &destination)
{
    // A flag that may carry a file: `--service-log FILE` would take the capture of `replay` for the log.
    cmd.add_flag("--service-log{-}", destination,
                 "Show the service's log lines (off by default) on standard error, or with --service-log=FILE "
                 "write them to FILE");
}

std::string service_log_file(const std::string &destination) { return destination == "-" ? "" : destination; }

}  // namespace tarnek::tool
