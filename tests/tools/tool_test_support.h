// Shared helpers of the tool's tests: fixtures, the built library, running the tool binary.
#ifndef TARNEK_TESTS_TOOLS_SUPPORT_H
#define TARNEK_TESTS_TOOLS_SUPPORT_H

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "driver_library.h"
#include "record_json.h"
#include "tool_error.h"
#include "wire.h"

namespace tarnek::tool::testing {

inline std::string fixture(const std::string &name) { return std::string(TARNEK_FIXTURES) + "/" + name; }

// The message of the ToolError that `f` throws, or "(no error)".
inline std::string error_of(const std::function<void()> &f)
{
    try {
        f();
    } catch (const ToolError &e) {
        return e.what();
    }
    return "(no error)";
}

// The library under test, loaded once.
inline const DriverLibrary &library()
{
    static const DriverLibrary lib(TARNEK_TEST_LIBRARY);
    return lib;
}

// A path in this test program's own scratch folder.
inline std::string temp_path(const std::string &name)
{
    static const std::string dir = [] {
        const char *tmp = std::getenv("TMPDIR");
        const std::string d = std::string(tmp != nullptr ? tmp : "/tmp") + "/tarnek_tools_tests_" + std::to_string(getpid());
        mkdir(d.c_str(), 0700);
        return d;
    }();
    return dir + "/" + name;
}

// Runs the tool binary with the arguments (one shell-quoted string) and returns standard output.
inline std::string run_tool(const std::string &args, int *status)
{
    const std::string command = std::string(TARNEK_TOOL) + " " + args + " 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    std::string out;
    if (pipe == nullptr) {
        *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) {
        out.append(buf, n);
    }
    *status = pclose(pipe);
    return out;
}

}  // namespace tarnek::tool::testing

#endif
