// The package's replay worker: one capture or recording replayed through a build of the library over the
// kernel double, by the tool's core, its summary and differences written as one JSON document.
//
// It is a program of its own, started by tarnek.replay, because the kernel double takes the service's
// netlink socket by interposing the C library's socket functions, which works only for functions linked
// into the executable (or preloaded); a module that the interpreter loads cannot do it.
//
//     _replay_worker --library PATH [--ignore NAME,...] [--max-differences N] [--capture OUT]
//                    [--service-log FILE] [--] INPUT     (INPUT "-": standard input)
//
// Exit status 0 with the replay's JSON (whatever it found), 2 with {"error": TEXT, "kind": KIND} when the
// replay could not be run: KIND "usage" (the arguments), "library" (it cannot be loaded or lacks an
// export) or "input" (anything else: an input of the wrong kind, an output that cannot be written).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/core/common/json.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/driver/driver_library.h"
#include "tools/core/driver/service_log.h"
#include "tools/core/files/command_files.h"
#include "tools/core/replay/replay.h"
#include "tools/core/replay/replay_json.h"

namespace {

using tarnek::tool::json;
using tarnek::tool::UsageError;

constexpr int kReplayed = 0;
constexpr int kNotReplayed = 2;

// The library could not be loaded or lacks an export.
class LibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct WorkerOptions {
    std::string library;
    std::string service_log;
    tarnek::tool::ReplayOptions replay;
};

std::vector<std::string> split_names(const std::string &list)
{
    std::vector<std::string> names;
    size_t start = 0;
    for (size_t comma = list.find(','); ; comma = list.find(',', start)) {
        names.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) {
            return names;
        }
        start = comma + 1;
    }
}

uint64_t whole_number(const std::string &text, const char *option)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 19) {
        throw UsageError(std::string(option) + ": expected a whole number from 0, got '" + text + "'");
    }
    return std::stoull(text);
}

WorkerOptions parse(int argc, char **argv)
{
    WorkerOptions o;
    bool have_input = false;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (!have_input && (options_end || arg == "-" || arg.rfind("-", 0) != 0)) {
            // The input as the caller named it, so that the replay's text names it the same way.
            o.replay.input = arg;
            have_input = true;
        } else if (arg == "--" && !options_end) {
            options_end = true;
        } else if (arg == "--library" && has_value) {
            o.library = argv[++i];
        } else if (arg == "--ignore" && has_value) {
            for (const std::string &name : split_names(argv[++i])) {
                o.replay.ignore.push_back(name);
            }
        } else if (arg == "--max-differences" && has_value) {
            o.replay.max_differences = whole_number(argv[++i], "--max-differences");
        } else if (arg == "--capture" && has_value) {
            o.replay.capture = argv[++i];
        } else if (arg == "--service-log" && has_value) {
            o.service_log = argv[++i];
        } else {
            throw UsageError("unknown or incomplete argument '" + arg + "'");
        }
    }
    if (!have_input || o.library.empty()) {
        throw UsageError("usage: _replay_worker --library PATH [--ignore NAME,...] [--max-differences N] "
                         "[--capture OUT] [--service-log FILE] [--] INPUT");
    }
    return o;
}

json replay(const WorkerOptions &o)
{
    tarnek::tool::check_ignored_names(o.replay.ignore);
    tarnek::tool::CommandFiles()
        .input(o.library)
        .input(o.replay.input)
        .output("-", "")
        .output(o.replay.capture, "capture")
        .output(o.service_log, "service_log")
        .check();
    std::unique_ptr<tarnek::tool::DriverLibrary> lib;
    try {
        lib = std::make_unique<tarnek::tool::DriverLibrary>(o.library);
    } catch (const tarnek::tool::ToolError &e) {
        throw LibraryError(e.what());
    }
    // The service's log lines are kept off the worker's output, or written to the file named.
    tarnek::tool::ServiceLog log(o.service_log);
    tarnek::tool::ReplaySummary summary;
    try {
        summary = tarnek::tool::replay_capture(*lib, o.replay);
    } catch (const tarnek::tool::MissingExport &e) {
        throw LibraryError(e.what());
    }
    log.finish();
    return tarnek::tool::replay_json(summary, o.replay, lib->path());
}

int write(const json &document, int status)
{
    std::cout << document.dump() << "\n" << std::flush;
    return std::cout ? status : kNotReplayed;
}

}  // namespace

int main(int argc, char **argv)
{
    try {
        return write(replay(parse(argc, argv)), kReplayed);
    } catch (const UsageError &e) {
        return write({{"error", e.what()}, {"kind", "usage"}}, kNotReplayed);
    } catch (const LibraryError &e) {
        return write({{"error", e.what()}, {"kind", "library"}}, kNotReplayed);
    } catch (const std::bad_alloc &) {
        return write({{"error", "out of memory"}, {"kind", "input"}}, kNotReplayed);
    } catch (const std::exception &e) {
        return write({{"error", e.what()}, {"kind", "input"}}, kNotReplayed);
    }
}
