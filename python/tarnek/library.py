"""Which tarnek_driver.so the package calls, and its loading (dlopen, exports looked up by name)."""
import os
import threading

from . import _native
from . import _location

# Opened libraries by the name the caller gave (None for the package's own) and by their real path.
_by_name = {}
_by_file = {}
_lock = threading.Lock()


def default_library_path():
    """The library that goes with this package: the installed one beside it, or the one of the build
    tree it was built in. _location.py, written by the build and by the installation, names it relative
    to the package folder (installed) or absolutely (build tree)."""
    return os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), _location.LIBRARY))


def _open(path):
    if not os.path.isfile(path):
        hint = " (the package's own library; name another with library=)" if path == default_library_path() else ""
        raise FileNotFoundError(f"no tarnek_driver.so at {path}{hint}")
    real = os.path.realpath(path)
    if real not in _by_file:
        _by_file[real] = _native.DriverLibrary(path)
    return _by_file[real]


def load_library(path=None):
    """The opened library at path (default_library_path() when None), opened once per file.

    Raises FileNotFoundError when there is no such file and OSError when it cannot be loaded or lacks
    an export; nothing else is searched for, so the library called is always the one named."""
    name = None if path is None else os.fspath(path)
    with _lock:
        library = _by_name.get(name)
        if library is None:
            library = _open(default_library_path() if name is None else os.path.abspath(name))
            _by_name[name] = library
        return library
