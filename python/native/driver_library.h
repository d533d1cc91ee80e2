// tarnek_driver.so opened at run time by its path, and its exports looked up by name, as a host does.
#ifndef TARNEK_PYTHON_DRIVER_LIBRARY_H
#define TARNEK_PYTHON_DRIVER_LIBRARY_H

#include <stdexcept>
#include <string>

namespace tarnek::python {

// The library could not be opened, or lacks an export.
class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DriverLibrary {
public:
    // Opens exactly the file at `path` (no search of the loader's folders: a path without a slash is
    // taken as a file in the current folder).
    explicit DriverLibrary(const std::string &path);
    ~DriverLibrary();
    DriverLibrary(const DriverLibrary &) = delete;
    DriverLibrary &operator=(const DriverLibrary &) = delete;

    const std::string &path() const { return path_; }

    // The export `name` with the type of its declaration; throws LoadError when it is missing.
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

// The export by its declared name, e.g. TARNEK_EXPORT(lib, TARNEK_hist_process_data).
#define TARNEK_EXPORT(lib, name) ((lib).get<decltype(&name)>(#name))

}  // namespace tarnek::python

#endif
