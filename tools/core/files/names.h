// What the files of a command have in common: the words messages use for standard input and output, the
// system's reason for a failure, and the folder and leaf of a path.
#ifndef TARNEK_TOOLS_CORE_FILES_NAMES_H
#define TARNEK_TOOLS_CORE_FILES_NAMES_H

#include <cerrno>
#include <cstring>
#include <string>

namespace tarnek::tool {

inline constexpr const char *kStandardInput = "standard input";
inline constexpr const char *kStandardOutput = "standard output";

// The reason of the last failed system call, in words.
inline std::string system_error() { return std::strerror(errno); }

// The folder of a path ("." for a name alone) and the name in it.
inline std::string folder_of(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

inline std::string leaf_of(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace tarnek::tool

#endif
