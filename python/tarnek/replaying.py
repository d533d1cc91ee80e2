"""Replay of a capture against a build of the library: every request sent through the build's service
over the kernel double, in capture order, and each reply compared with the captured one field by field;
the tool's own replay, with its summary and differences as Python objects.

    result = tarnek.replay("field.pcap", library="build/tarnek_driver.so")
    result.passes, result.identical, result.differing, result.unanswered, result.left_out
    result.differences        # [Difference(reply_frame=..., record="results", field=..., ...), ...]
    print(result.text)        # what `tarnek replay` prints

The replay runs in the package's replay worker, a program started for each replay: the kernel double
takes the service's netlink socket by interposing the C library's socket functions, which a module loaded
into the interpreter cannot do (docs/python.md).
"""
import dataclasses
import json
import os
import subprocess

from . import _native
from .library import default_library_path

InputError = _native.InputError

WORKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "_replay_worker")


@dataclasses.dataclass(frozen=True)
class Difference:
    """One line of a replay's differences: a field that differs (record and field set, captured and
    replayed values as text), or something about the exchange as a whole (text set). Frames are the
    capture's, 0 where there is none; process is "1" to "4", another number, or "ping"; pairing says how
    the capture pairs the two where it is not as the service answers."""
    reply_frame: int
    request_frame: int
    process: str
    pairing: str
    record: str
    field: str
    captured: str
    replayed: str
    text: str


# The counts of a replay, as the tool's summary line and its left-out part name them.
COUNTS = ("requests", "identical", "differing", "unanswered", "left_out", "requests_cut_short", "replies_cut_short",
          "replies_without_request", "too_long", "damaged_lines", "pings", "restarts")


class Replay:
    """What a replay found. passes: every captured request replayed and every captured reply compared,
    all identical (the tool's exit status 0); compared_anything: False when nothing could be compared
    (the tool fails, naming why in nothing_compared). The counts (requests, identical, differing,
    unanswered, left_out and its parts), cut (where a capture file was cut), pings and restarts,
    starts_with_ping, stopped (max_differences reached), differences, and text: what `tarnek replay`
    prints."""

    def __init__(self, document):
        self.document = document
        self.source = document["source"]
        self.library = document["library"]
        for name in COUNTS:
            setattr(self, name, document[name])
        for name in ("cut", "source_notes", "source_counts", "starts_with_ping", "stopped", "compared_anything",
                     "passes", "ignored"):
            setattr(self, name, document[name])
        self.differences = [Difference(**d) for d in document["differences"]]
        self.text = document.get("text", "")
        self.nothing_compared = document.get("nothing_compared", "")

    def summary(self):
        """The counts as a dict, with source, passes and the number of differences."""
        out = {"source": self.source, "passes": self.passes, "compared_anything": self.compared_anything}
        out.update({name: getattr(self, name) for name in COUNTS})
        out["differences"] = len(self.differences)
        return out

    def dataframe(self):
        """The differences, one row each."""
        import pandas as pd

        return pd.DataFrame([dataclasses.asdict(d) for d in self.differences],
                            columns=[f.name for f in dataclasses.fields(Difference)])

    def __repr__(self):
        return (f"<tarnek.Replay of {self.source}: requests {self.requests}, identical {self.identical}, "
                f"differing {self.differing}, unanswered {self.unanswered}, left out {self.left_out}>")


def _library_path(library):
    path = default_library_path() if library is None else os.path.abspath(os.fspath(library))
    if not os.path.isfile(path):
        raise FileNotFoundError(f"no tarnek_driver.so at {path}")
    return path


def _worker_arguments(capture, library, ignore, max_differences, capture_out, service_log):
    if isinstance(ignore, str):
        ignore = [ignore]
    if int(max_differences) < 0:
        raise ValueError(f"max_differences: a whole number from 0 (no limit), got {max_differences}")
    arguments = [WORKER, "--library", _library_path(library), "--max-differences", str(int(max_differences))]
    for name in ignore:
        if "," in name or not name:
            raise ValueError(f"ignore: {name!r} is not one field name")
    if ignore:
        arguments += ["--ignore", ",".join(ignore)]
    for option, path in (("--capture", capture_out), ("--service-log", service_log)):
        if path is not None:
            arguments += [option, os.path.abspath(os.fspath(path))]
    if isinstance(capture, (bytes, bytearray, memoryview)):
        return arguments + ["-"], bytes(capture)
    path = os.fspath(capture)
    if not os.path.exists(path):
        raise FileNotFoundError(f"no such file: {path}")
    # As given: the worker runs in this folder, and its text names the input as `tarnek replay` would.
    return arguments + ["--", path], None


def replay(capture, *, library=None, ignore=(), max_differences=0, capture_out=None, service_log=None, timeout=None):
    """Replays a capture or recording (a path, or its bytes) through a build of the library, as `tarnek
    replay` does, and returns a Replay.

    library: the tarnek_driver.so to replay against (default the package's own); ignore: fields left out
        of the comparison (a field name, an indexed name such as entries[3], or a dotted path); max_differences:
        stop at that many differences (0: no limit); capture_out: also write the replay's own datagrams
        as a capture; service_log: write the service's log lines to that file (default: nowhere);
        timeout: seconds before the worker is stopped (default none).

    A capture whose replies differ is a result, not an error. An input that is no capture or recording
    raises InputError (a ValueError), an unknown ignore name ValueError, a missing file
    FileNotFoundError, a library that cannot be loaded OSError."""
    arguments, data = _worker_arguments(capture, library, ignore, max_differences, capture_out, service_log)
    # The worker reads standard input only for a capture given as bytes; otherwise it gets an empty one.
    run = subprocess.run(arguments, input=b"" if data is None else data, capture_output=True, timeout=timeout)
    try:
        document = json.loads(run.stdout)
    except ValueError:
        raise RuntimeError(f"the replay worker ended with status {run.returncode} and no result: "
                           f"{run.stderr.decode(errors='replace')[-2000:]}") from None
    if "error" in document:
        raise {"usage": ValueError, "library": OSError}.get(document["kind"], InputError)(document["error"])
    return Replay(document)
