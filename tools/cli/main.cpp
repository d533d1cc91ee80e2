// The tarnek tool: parses the command line and runs one subcommand, turning every failure into one line
// "tarnek: error: ..." and its exit status (docs/tools.md): 0 success, 1 bad input or a failed
// processing, 2 a wrong command line. A command whose answer is its status (replay: 1 when a reply
// differs, 2 for bad input) gives it by the same way out.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <regex>
#include <string>

#include <CLI/CLI.hpp>

#include "tools/cli/commands.h"
#include "tools/cli/validators.h"
#include "tools/core/common/text.h"
#include "tools/core/common/tool_error.h"

namespace {

using namespace tarnek::tool;

int fail(int status, std::string message)
{
    // A JSON library message keeps its text, not its internal error code.
    if (message.rfind("[json.exception", 0) == 0 && message.find("] ") != std::string::npos) {
        message = message.substr(message.find("] ") + 2);
    }
    // One line, whatever the message: the errors of the parser and of the system may hold line breaks.
    for (char &c : message) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    // A sentence of the parser ("The following argument...") continues the line in lower case; a name
    // ("TARNEK_hist_process_data returned ...") keeps its letters.
    if (message.size() > 1 && std::isupper(static_cast<unsigned char>(message[0])) &&
        std::islower(static_cast<unsigned char>(message[1]))) {
        message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
    }
    std::fprintf(stderr, "tarnek: error: %s\n", printable(message).c_str());
    return status;
}

std::string subcommand_names(const CLI::App &level)
{
    std::string names;
    for (const CLI::App *sub : level.get_subcommands([](const CLI::App *) { return true; })) {
        names += (names.empty() ? "" : ", ") + sub->get_name();
    }
    return names;
}

// The parser would only say that a subcommand is required, or that an argument was not expected:
// walks the words as the parser will and names an unknown or a missing subcommand instead.
std::string subcommand_problem(const CLI::App &app, int argc, char **argv)
{
    const CLI::App *level = &app;
    std::string path = "tarnek";
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "-h" || word == "--help") {
            return "";
        }
        if (word == "--library") {
            ++i;  // its value
            continue;
        }
        if (!word.empty() && word[0] == '-') {
            continue;
        }
        const CLI::App *next = nullptr;
        for (const CLI::App *sub : level->get_subcommands([](const CLI::App *) { return true; })) {
            if (sub->check_name(word)) {
                next = sub;
            }
        }
        if (next == nullptr) {
            return "unknown subcommand '" + word + "' of " + path + " (subcommands: " + subcommand_names(*level) + ")";
        }
        level = next;
        path += " " + word;
        if (level->get_subcommands([](const CLI::App *) { return true; }).empty()) {
            return "";
        }
    }
    return "name a subcommand of " + path + " (subcommands: " + subcommand_names(*level) + "; " + path +
           " --help describes them)";
}

}  // namespace

int main(int argc, char **argv)
{
    CLI::App app{"tarnek: kernel-driver simulator, offline processing, wire inspector and pictures for "
                 "tarnek_driver.so"};
    app.require_subcommand(1);
    app.fallthrough();
    app.footer("Exit status: 0 success, 1 bad input or a failed processing, 2 a wrong command line.");
    GlobalOptions global;
    app.add_option("--library", global.library,
                   "Path of tarnek_driver.so (default: next to tarnek, then ../lib)");
    register_demo(app, global);
    register_scene(app, global);
    register_process(app, global);
    register_decode(app);
    register_encode(app);
    register_plot(app, global);
    register_report(app, global);
    register_replay(app, global);
    register_export(app);
    register_explain(app, global);
    register_compare(app, global);
    register_characterise(app, global);
    const std::string problem = subcommand_problem(app, argc, argv);
    if (!problem.empty()) {
        return fail(kExitUsageError, problem);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ArgumentMismatch &e) {
        // The parser says "--frames: 1 required UINT:1 to 10000 missing": say it in words.
        static const std::regex pattern("^([^:]+): ([0-9]+) required .* missing$");
        const std::string text = e.what();
        std::smatch m;
        if (!std::regex_match(text, m, pattern)) {
            return fail(kExitUsageError, text);
        }
        return fail(kExitUsageError, m[1].str() + ": expected " + m[2].str() + (m[2].str() == "1" ? " value" : " values") +
                                         " (see --help)");
    } catch (const CLI::ParseError &e) {
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
            return app.exit(e);  // --help
        }
        return fail(kExitUsageError, e.what());
    } catch (const ExitStatus &e) {
        return e.status();
    } catch (const ToolError &e) {
        return fail(e.status(), e.what());  // 1, or 2 for a UsageError
    } catch (const std::bad_alloc &) {
        return fail(kExitInputError, "out of memory");
    } catch (const std::exception &e) {
        return fail(kExitInputError, e.what());
    }
    return kExitOk;
}
