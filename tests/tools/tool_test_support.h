// Shared helpers of the tool's tests: fixtures, the built library, running the tool binary.
#ifndef TARNEK_TESTS_TOOLS_SUPPORT_H
#define TARNEK_TESTS_TOOLS_SUPPORT_H

#include <dirent.h>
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

// The file that replaces `path` while it is written (beside it, named after it), or "" when there is none.
inline std::string replacement_of(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string prefix = "." + path.substr(slash == std::string::npos ? 0 : slash + 1) + ".";
    std::string found;
    if (DIR *dir = opendir(folder.c_str())) {
        while (const dirent *entry = readdir(dir)) {
            if (std::string(entry->d_name).rfind(prefix, 0) == 0) {
                found = folder + "/" + entry->d_name;
            }
        }
        closedir(dir);
    }
    return found;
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
