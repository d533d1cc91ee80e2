// Opening tarnek_driver.so by its path and resolving its exports.
#include "driver_library.h"

#include <dlfcn.h>

namespace tarnek::python {

// Ties an open library to an object's lifetime, so addresses obtained through symbol() must not be
// used after the object is destroyed. A failed open throws, and the destructor then never runs.
DriverLibrary::DriverLibrary(const std::string &path)
    : path_(path.find('/') == std::string::npos ? "./" + path : path)
{
    // RTLD_NOW makes unresolved functions fail here, not at their first call.
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char *err = dlerror();
        throw LoadError("cannot load " + path + ": " + (err != nullptr ? err : "unknown error"));
    }
}

DriverLibrary::~DriverLibrary()
{
    dlclose(handle_);
}

void *DriverLibrary::symbol(const char *name) const
{
    dlerror();
    void *sym = dlsym(handle_, name);
    if (sym == nullptr) {
        throw LoadError(path_ + " does not export " + name);
    }
    return sym;
}

}  // namespace tarnek::python
