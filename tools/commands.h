// Registration of the tool's subcommands on the command-line parser.
#ifndef TARNEK_TOOLS_COMMANDS_H
#define TARNEK_TOOLS_COMMANDS_H

#include <string>

#include <CLI/CLI.hpp>

#include "record_json.h"

namespace tarnek::tool {

// Options every subcommand shares.
struct GlobalOptions {
    std::string library;  // path of tarnek_driver.so; empty = search next to the tool
};

void register_scene(CLI::App &app, const GlobalOptions &global);
void register_process(CLI::App &app, const GlobalOptions &global);
void register_wire(CLI::App &app, const GlobalOptions &global);
void register_plot(CLI::App &app, const GlobalOptions &global);
void register_demo(CLI::App &app, const GlobalOptions &global);
void register_report(CLI::App &app, const GlobalOptions &global);
void register_replay(CLI::App &app, const GlobalOptions &global);

// Reads a whole file, "-" meaning standard input; throws ToolError when it cannot.
std::string read_text_file(const std::string &path);
// Writes a whole file, "-" meaning standard output.
void write_text_file(const std::string &path, const std::string &text);
// Parses JSON text; a malformed text gives a ToolError naming the source, line and column.
json parse_json(const std::string &text, const std::string &source);

}  // namespace tarnek::tool

#endif
