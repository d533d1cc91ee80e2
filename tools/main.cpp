// The tarnek tool: parses the command line and runs one subcommand, turning every failure into a message.
#include <cstdio>
#include <exception>
#include <new>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "tool_error.h"

int main(int argc, char **argv)
{
    using namespace tarnek::tool;
    CLI::App app{"tarnek: kernel-driver simulator, offline processing, wire inspector and pictures for "
                 "tarnek_driver.so"};
    app.require_subcommand(1);
    app.fallthrough();
    GlobalOptions global;
    app.add_option("--library", global.library,
                   "Path of tarnek_driver.so (default: next to tarnek, then ../lib)");
    register_demo(app, global);
    register_scene(app, global);
    register_process(app, global);
    register_wire(app, global);
    register_plot(app, global);
    register_report(app, global);
    register_replay(app, global);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return app.exit(e) == 0 ? 0 : 2;  // --help and --version exit 0, every usage error 2
    } catch (const ToolError &e) {
        std::fprintf(stderr, "tarnek: error: %s\n", e.what());
        return 1;
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "tarnek: error: out of memory\n");
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tarnek: error: %s\n", e.what());
        return 1;
    }
    return 0;
}
