"""The records of the public headers as numpy structured dtypes, laid out as the compiler lays them out.

Every record of tarnek_records.h and tarnek_working.h is here under its C name and under its name
without the TARNEK_ prefix: ``records.histogram_bin_data``, ``records.DTYPES["TARNEK_range_results"]``.
Fields keep their C names; arrays are subarrays (``bin_data`` is 24 int32), nested records are nested
dtypes. Integers are little-endian, as on the wire.
"""
import numpy as np

from . import _native

_LAYOUTS = {layout["name"]: layout for layout in _native.record_layouts()}

# The numeric constants of the headers without their prefix: HIST_BINS, RANGE_STATUS_VALID, STATUS_OK, ...
CONSTANTS = {name[len("TARNEK_"):]: value for name, value in _native.header_constants().items()}


def _short(name):
    return name[len("TARNEK_"):] if name.startswith("TARNEK_") else name


def _field_format(field, built):
    if field["kind"] == "r":
        base = built[field["record"]]
    else:
        base = np.dtype(f"<{field['kind']}{field['element_size']}")
    return (base, field["shape"]) if field["shape"] else base


def _build_dtypes():
    built = {}
    for name, layout in _LAYOUTS.items():
        fields = layout["fields"]
        built[name] = np.dtype({
            "names": [f["name"] for f in fields],
            "formats": [_field_format(f, built) for f in fields],
            "offsets": [f["offset"] for f in fields],
            "itemsize": layout["size"],
        })
    return built


DTYPES = _build_dtypes()
globals().update({_short(name): dtype for name, dtype in DTYPES.items()})
# The reply statuses of the protocol: IPP_STATUS_OK, ..., IPP_STATUS_PROCESS_ERROR_BASE (a failed call's reply
# carries this plus the call's status).
CONSTANTS.update(_native.REPLY_STATUSES)
globals().update(CONSTANTS)


def _full(name):
    full = name if name.startswith("TARNEK_") else "TARNEK_" + name
    if full not in DTYPES:
        raise KeyError(f"no record {name!r}; records: {', '.join(map(_short, DTYPES))}")
    return full


def dtype(name):
    """The dtype of a record, by its C name or its name without the prefix."""
    return DTYPES[_full(name)]


def units(name):
    """The unit comment of every field of a record, as the header writes it, by field name."""
    return {f["name"]: f["unit"] for f in _LAYOUTS[_full(name)]["fields"]}


def purpose(name):
    """The header's line on what the record is."""
    return _LAYOUTS[_full(name)]["purpose"]


def zeros(name, count=None):
    """Zero-filled records: one (a 0-d array) when count is None, else an array of count."""
    return np.zeros(() if count is None else count, dtype=dtype(name))


def from_bytes(name, data):
    """Records from raw bytes (a file's contents, a datagram's slot), as many as the bytes hold."""
    d = dtype(name)
    if len(data) % d.itemsize:
        raise ValueError(f"{len(data)} bytes are no whole number of {d.itemsize}-byte {_short(_full(name))} "
                         "records")
    return np.frombuffer(bytes(data), dtype=d).copy()


def fromfile(name, path):
    """Records read from a file of raw records."""
    with open(path, "rb") as f:
        return from_bytes(name, f.read())
