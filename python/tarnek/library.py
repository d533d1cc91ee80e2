"""Which tarnek_driver.so the package calls, and its loading (dlopen, exports looked up by name)."""
import os
import threading

from . import _native
from . import _location

_loaded = {}
_loaded_lock = threading.Lock()


def default_library_path():
    """The library that goes with this package: the installed one beside it, or the one of the build
    tree it was built in. _location.py, written by the build and by the installation, names it relative
    to the package folder (installed) or absolutely (build tree)."""
    return os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), _location.LIBRARY))


def load_library(path=None):
    """The opened library at path (default_library_path() when None), opened once per file.

    Raises FileNotFoundError when there is no such file and OSError when it cannot be loaded or lacks
    an export; nothing else is searched for, so the library called is always the one named."""
    path = default_library_path() if path is None else os.path.abspath(os.fspath(path))
    if not os.path.isfile(path):
        hint = "" if path != default_library_path() else " (the package's own library; name another with library=)"
        raise FileNotFoundError(f"no tarnek_driver.so at {path}{hint}")
    key = os.path.realpath(path)
    with _loaded_lock:
        if key not in _loaded:
            _loaded[key] = _native.DriverLibrary(path)
        return _loaded[key]
