// Locating and opening tarnek_driver.so, and resolving its exports.
#include "tools/core/driver/driver_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <vector>

#include "tools/core/common/tool_error.h"

#ifndef TARNEK_INSTALL_LIBDIR
// Used when the build sets no library folder; candidates() skips this value, since ../lib is on
// its list already.
#define TARNEK_INSTALL_LIBDIR "lib"
#endif

namespace tarnek::tool {
namespace {

// Falls back to the working directory when the link cannot be read. readlink adds no terminator,
// so the string is built from the returned length: /opt/t/bin/tool gives /opt/t/bin.
std::string executable_dir()
{
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) {
        return ".";
    }
    std::string path(buf, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::vector<std::string> candidates()
{
    const std::string dir = executable_dir();
    std::vector<std::string> out{dir + "/tarnek_driver.so", dir + "/../lib/tarnek_driver.so"};
    const std::string libdir = TARNEK_INSTALL_LIBDIR;
    if (libdir != "lib") {
        out.push_back(dir + "/../" + libdir + "/tarnek_driver.so");
    }
    return out;
}

}  // namespace

std::string default_library_candidates()
{
    std::string out;
    for (const std::string &c : candidates()) {
        out += (out.empty() ? "" : ", ") + c;
    }
    return out;
}

DriverLibrary::DriverLibrary(const std::string &path)
{
    std::vector<std::string> tried = path.empty() ? candidates() : std::vector<std::string>{path};
    std::string errors;
    for (const std::string &candidate : tried) {
        // Only searched places are skipped when absent; a path given by the caller goes to dlopen
        // regardless, so the loader's own reason reaches the error.
        if (path.empty() && access(candidate.c_str(), F_OK) != 0) {
            continue;
        }
        // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL
        // keeps the library's symbols out of later lookups by others. A candidate that fails adds
        // its reason and the search goes on.
        handle_ = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ != nullptr) {
            path_ = candidate;
            return;
        }
        const char *err = dlerror();
        errors += std::string("; ") + (err != nullptr ? err : candidate);
    }
    if (path.empty()) {
        throw ToolError("cannot find tarnek_driver.so (looked for " + default_library_candidates() +
                        errors + "); name it with --library PATH");
    }
    throw ToolError("cannot load " + path + errors);
}

DriverLibrary::~DriverLibrary()
{
    // The library stays mapped: its service thread and log records may still refer to it at exit.
    handle_ = nullptr;
}

// The address stays valid after this object is gone, because the destructor never calls dlclose.
void *DriverLibrary::symbol(const char *name) const
{
    dlerror();
    void *sym = dlsym(handle_, name);
    if (sym == nullptr) {
        throw MissingExport(path_ + " does not export " + name);
    }
    return sym;
}

}  // namespace tarnek::tool
