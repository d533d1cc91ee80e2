// Shared helpers of the tool's tests: fixtures, the built library, running the tool binary.
#ifndef TARNEK_TESTS_TOOLS_SUPPORT_H
#define TARNEK_TESTS_TOOLS_SUPPORT_H

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tools/core/common/tool_error.h"
#include "tools/core/driver/driver_library.h"
#include "tools/core/wire/datagram_file.h"
#include "tools/core/wire/datagram_json.h"
#include "tools/core/wire/record_json.h"
#include "tools/core/wire/request_arguments.h"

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
        // A folder made afresh for this process: a process id is used again, and a folder an earlier
        // test process left behind would hold what a test expects to create.
        std::string d = std::string(tmp != nullptr ? tmp : "/tmp") + "/tarnek_tools_tests_XXXXXX";
        if (mkdtemp(d.data()) == nullptr) {
            std::abort();
        }
        return d;
    }();
    return dir + "/" + name;
}

// A folder of its own for each test, so that what a test leaves in it can be counted.
inline std::string fresh_folder(const std::string &name)
{
    const std::string dir = testing::temp_path(name);
    mkdir(dir.c_str(), 0700);
    return dir;
}

// The names in a folder, but "." and "..".
inline std::vector<std::string> names_in(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d)) {
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") {
                names.emplace_back(e->d_name);
            }
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A file of this test program's scratch folder holding `text`; its path.
inline std::string temp_file(const std::string &name, const std::string &text)
{
    const std::string path = temp_path(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// A device the test owns, made like /dev/null (`full` false) or /dev/full (`full` true) where the test may
// make one, else the system's own. Outputs are aimed at it rather than at /dev: an output that wrongly
// replaced it (as root) would then destroy nothing of the machine's.
inline std::string device_like(bool full)
{
    const std::string node = temp_path(full ? "full-device" : "null-device");
    unlink(node.c_str());
    if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, full ? 7 : 3)) == 0) {
        return node;
    }
    return full ? "/dev/full" : "/dev/null";
}

// The whole content of a file.
inline std::string read_whole(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs `f` with the file size limit at `bytes`: writes past it fail (EFBIG) as on a full disk.
inline void with_file_size_limit(rlim_t bytes, const std::function<void()> &f)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
    f();
    setrlimit(RLIMIT_FSIZE, &saved);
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
