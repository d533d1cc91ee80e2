// Loads tarnek_driver.so at run time, as the driver host does, and looks up its exports by name.
#ifndef TARNEK_TOOLS_CORE_DRIVER_DRIVER_LIBRARY_H
#define TARNEK_TOOLS_CORE_DRIVER_DRIVER_LIBRARY_H

#include <string>

#include "tarnek/tarnek_driver.h"
#include "tools/core/common/tool_error.h"

namespace tarnek::tool {

// The library lacks an export that a call needs: a fault of the library named, not of the input.
class MissingExport : public ToolError {
public:
    using ToolError::ToolError;
};

class DriverLibrary {
public:
    // An empty path searches next to the tool, then in ../lib and the installed library folder.
    explicit DriverLibrary(const std::string &path);
    ~DriverLibrary();
    DriverLibrary(const DriverLibrary &) = delete;
    DriverLibrary &operator=(const DriverLibrary &) = delete;

    const std::string &path() const { return path_; }

    // The export `name` with the type of the declaration; throws MissingExport when it is missing.
    template <typename Fn>
    Fn get(const char *name) const
    {
        return reinterpret_cast<Fn>(symbol(name));
    }

private:
    void *symbol(const char *name) const;

    std::string path_;
    void *handle_ = nullptr;
};

// The exports by their declared names, e.g. TARNEK_CALL(lib, TARNEK_isqrt)(16).
#define TARNEK_CALL(lib, name) ((lib).get<decltype(&name)>(#name))

// Where the library is looked for when no path is given, in order.
std::string default_library_candidates();

}  // namespace tarnek::tool

#endif
