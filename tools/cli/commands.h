// The subcommands of the command line, each registered on the parser by its own file, and what they share.
#ifndef TARNEK_TOOLS_CLI_COMMANDS_H
#define TARNEK_TOOLS_CLI_COMMANDS_H

#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "tools/core/capture/frame_source.h"
#include "tools/core/files/input_file.h"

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

// One warning of the core, as one line "tarnek: warning: TEXT" on standard error.
void print_warning(const std::string &text);

// After `written` ("the page", "the export") was written from the frames: the reader's notes as a warning,
// and what it could not read of the input as the error, which then names what was written all the same.
void finish_frames(const FrameSource &frames, const std::string &written);

void register_demo(CLI::App &app, const GlobalOptions &global);
void register_scene(CLI::App &app, const GlobalOptions &global);
void register_process(CLI::App &app, const GlobalOptions &global);
void register_decode(CLI::App &app);
void register_encode(CLI::App &app);
void register_plot(CLI::App &app, const GlobalOptions &global);
void register_plot_histogram(CLI::App &plot, const GlobalOptions &global);
void register_plot_sweep(CLI::App &plot, const GlobalOptions &global);
void register_plot_series(CLI::App &plot);
void register_report(CLI::App &app, const GlobalOptions &global);
void register_replay(CLI::App &app, const GlobalOptions &global);
void register_export(CLI::App &app);
void register_explain(CLI::App &app, const GlobalOptions &global);
void register_compare(CLI::App &app, const GlobalOptions &global);
void register_characterise(CLI::App &app, const GlobalOptions &global);

}  // namespace tarnek::tool

#endif
