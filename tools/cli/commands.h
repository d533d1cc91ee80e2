// Registration of the tool's subcommands on the command-line parser.
#ifndef TARNEK_TOOLS_COMMANDS_H
#define TARNEK_TOOLS_COMMANDS_H

#include <string>

#include <CLI/CLI.hpp>

#include "tools/core/files/file_io.h"
#include "tools/core/wire/record_json.h"

namespace tarnek::tool {

// Options every subcommand shares.
struct GlobalOptions {
    std::string library;  // path of tarnek_driver.so; empty = search next to the tool
};

// `--service-log` of the commands that run the service: "" when not given, "-" for standard error
// (the option alone), else the file of `--service-log=FILE`.
void add_service_log_option(CLI::App &cmd, std::string &destination);
// The file that `--service-log` names, or "" for none (not given, or standard error).
std::string service_log_file(const std::string &destination);

void register_scene(CLI::App &app, const GlobalOptions &global);
void register_process(CLI::App &app, const GlobalOptions &global);
void register_wire(CLI::App &app, const GlobalOptions &global);
void register_plot(CLI::App &app, const GlobalOptions &global);
void register_demo(CLI::App &app, const GlobalOptions &global);
void register_report(CLI::App &app, const GlobalOptions &global);
void register_replay(CLI::App &app, const GlobalOptions &global);

}  // namespace tarnek::tool

#endif
