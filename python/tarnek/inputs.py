"""Frames: the histogram-processing requests of the tool's inputs with the service's replies, read by the
tool's own readers, as record arrays and DataFrames.

    frames = tarnek.read_frames("run.jsonl")     # or a capture (pcap, pcapng), decode's JSON lines,
    frames.histograms, frames.config             # a request, a datagram
    frames.dataframe()                           # the service's results, one row per target
    tarnek.process(frames, config=other)         # the same requests offline, with other settings
"""
import os
import warnings

import numpy as np

from . import _native, records
from .library import load_library

InputError = _native.InputError

TRUTH = np.dtype([("frame", "<i8"), ("distance_mm", "<f8"), ("reflectance", "<f8"), ("phase", "<u2")])

# The records of a frame's request, by their names in the process table and in tarnek.process.
RECORDS = (("histograms", "histogram_bin_data"), ("config", "post_process_config"),
           ("dmax_calibration", "dmax_calibration_data"), ("dmax_config", "dmax_config"),
           ("xtalk", "xtalk_argument"))

# The most frames read in one go by read_frames; iter_frames reads chunks of its own size.
_READ_CHUNK = 65536


class InputWarning(UserWarning):
    """Part of an input was left out or could not be read: the frames around it were read all the same."""


def _as_records(name, value, count):
    array = np.asarray(value).reshape(-1)
    if array.dtype != records.dtype(name):
        raise TypeError(f"expected records of tarnek.records.{name}, got dtype {array.dtype}")
    if len(array) == 1 and count != 1:
        array = np.repeat(array, count)
    if len(array) != count:
        raise ValueError(f"{name}: {len(array)} records for {count} frames")
    return np.ascontiguousarray(array)


def _column(values, count, fill, dtype):
    if values is None:
        return np.full(count, fill, dtype=dtype)
    array = np.asarray(values, dtype=dtype).reshape(-1)
    if len(array) != count:
        raise ValueError(f"{len(array)} values for {count} frames")
    return array


def _objects(values, count, fill=None):
    array = np.empty(count, dtype=object)
    array[:] = [fill] * count if values is None else list(values)
    return array


class Frames:
    """Histogram-processing frames: the records of each frame's request and, where the input holds it,
    the service's reply.

    histograms, config, dmax_calibration, dmax_config, xtalk: the request's records, N each.
    results: the reply's range_results (zeros where results_known is False: no reply, an error reply,
        or a reply too short); reply_status: the reply's status, -1 where there is no reply.
    frame: the frame's position in its input from 0; time: seconds (NaN where the input gives none);
    scene, scene_frame: the scene and the frame's number in it, as a recording gives them (None, -1);
    capture_frame: the request's frame number in a capture (0 for other inputs); origin: where the frame
    stands in its input, for messages.
    truth: the true targets of every frame in one table (frame, distance_mm, reflectance, phase), for
    frames whose truth_known is True (a frame may know that it holds no target).
    source, content: the input's name and what it holds; left_out, unread, notes: what the reader left
    out, could not read, and noted, in words (empty for nothing); other_requests: the exchanges of other
    processes (calibrations, DMAX requests) that the reader passed over."""

    def __init__(self, histograms, config, dmax_calibration, dmax_config, xtalk, *, results=None,
                 reply_status=None, results_known=None, frame=None, time=None, scene=None, scene_frame=None,
                 capture_frame=None, origin=None, truth=None, truth_known=None, source="", content="",
                 left_out="", unread="", notes="", other_requests=0):
        histograms = np.asarray(histograms).reshape(-1)
        n = len(histograms)
        self.histograms = _as_records("histogram_bin_data", histograms, n)
        self.config = _as_records("post_process_config", config, n)
        self.dmax_calibration = _as_records("dmax_calibration_data", dmax_calibration, n)
        self.dmax_config = _as_records("dmax_config", dmax_config, n)
        self.xtalk = _as_records("xtalk_argument", xtalk, n)
        self.results = (np.zeros(n, dtype=records.range_results) if results is None
                        else _as_records("range_results", results, n))
        self.reply_status = _column(reply_status, n, -1, np.int32)
        self.results_known = _column(results_known, n, False, bool)
        self.frame = _column(np.arange(n) if frame is None else frame, n, 0, np.int64)
        self.time = _column(time, n, np.nan, np.float64)
        self.scene = _objects(scene, n)
        self.scene_frame = _column(scene_frame, n, -1, np.int64)
        self.capture_frame = _column(capture_frame, n, 0, np.uint64)
        self.origin = _objects(origin, n, "")
        self.truth = np.zeros(0, dtype=TRUTH) if truth is None else np.asarray(truth, dtype=TRUTH).reshape(-1)
        self.truth_known = _column(truth_known, n, False, bool)
        self.source, self.content = source, content
        self.left_out, self.unread, self.notes = left_out, unread, notes
        self.other_requests = other_requests

    def __len__(self):
        return len(self.histograms)

    def __repr__(self):
        return f"<tarnek.Frames of {self.source or 'no input'}: {len(self)} frames>"

    @property
    def has_replies(self):
        """Whether any frame carries the service's reply."""
        return bool((self.reply_status >= 0).any())

    @property
    def problems(self):
        """What the reader left out, could not read and noted, one line each."""
        return [text for text in (self.left_out, self.unread, self.notes) if text]

    def __getitem__(self, key):
        """The frames that an index, a slice, a boolean mask or an array of indices selects."""
        index = np.arange(len(self))[key]
        index = np.atleast_1d(index)
        renumber = np.full(len(self), -1, dtype=np.int64)
        renumber[index] = np.arange(len(index))
        truth = self.truth[np.isin(self.truth["frame"], index)].copy()
        truth["frame"] = renumber[truth["frame"]]
        truth = truth[np.argsort(truth["frame"], kind="stable")]
        return Frames(**{name: getattr(self, name)[index] for name, _ in RECORDS}, results=self.results[index],
                      reply_status=self.reply_status[index], results_known=self.results_known[index],
                      frame=self.frame[index], time=self.time[index], scene=self.scene[index],
                      scene_frame=self.scene_frame[index], capture_frame=self.capture_frame[index],
                      origin=self.origin[index], truth=truth, truth_known=self.truth_known[index],
                      source=self.source, content=self.content, left_out=self.left_out, unread=self.unread,
                      notes=self.notes, other_requests=self.other_requests)

    def truth_of(self, i):
        """The true targets of frame i as (distance_mm, reflectance, phase), or None when unknown."""
        if not self.truth_known[i]:
            return None
        rows = self.truth[self.truth["frame"] == i]
        return [(float(r["distance_mm"]), float(r["reflectance"]), int(r["phase"])) for r in rows]

    def truth_distances(self):
        """Per frame the list of true distances (mm), None where the truth is not known."""
        out = np.empty(len(self), dtype=object)
        out[:] = [None] * len(self)
        known = np.flatnonzero(self.truth_known)
        for i in known:
            out[i] = []
        for row in self.truth:
            out[row["frame"]].append(float(row["distance_mm"]))
        return out

    def inputs(self):
        """The request records as tarnek.process takes them."""
        return {name: getattr(self, name) for name, _ in RECORDS}

    def columns(self):
        """The frame's columns of a DataFrame: frame, time, scene, truth; and where the input gives them,
        its place in a recording or a capture."""
        columns = {"frame": self.frame}
        if not np.isnan(self.time).all():
            columns["time"] = self.time
        if any(s is not None for s in self.scene):
            columns["scene"] = self.scene
        if self.truth_known.any():
            columns["truth"] = self.truth_distances()
        return columns

    def where(self):
        where = {}
        if (self.scene_frame >= 0).any():
            where["scene_frame"] = self.scene_frame
        if (self.capture_frame > 0).any():
            where["capture_frame"] = self.capture_frame
        return where

    def dataframe(self, empty_frames=True):
        """The service's results as a DataFrame, one row per reported target (see tarnek.results_frame),
        with the reply's status in reply_status; a frame whose reply carries no results has the one row of
        a frame without a target."""
        from .frames import results_frame

        if not self.has_replies:
            raise ValueError(f"{self.source or 'these frames'}: no frame carries a reply; tarnek.process(frames)"
                             ".dataframe() gives the results of an offline call")
        return results_frame(self.results, config=self.config, dmax_config=self._one_dmax_config(),
                             empty_frames=empty_frames, where=self.where(), reply_status=self.reply_status,
                             **self.columns())

    def _one_dmax_config(self):
        same = len(self) > 0 and (self.dmax_config == self.dmax_config[0]).all()
        return self.dmax_config[:1] if same else self.dmax_config

    def process(self, **kwargs):
        """tarnek.process(self, **kwargs): the requests offline, with another build or other settings."""
        from .processing import process

        return process(self, **kwargs)

    def agrees(self, processed=None):
        """Per frame, whether the offline call gives what the service replied, as the report compares: the
        whole results record byte for byte, or for an error reply the failing status it carries."""
        processed = self.process() if processed is None else processed
        same = (self.results.view(np.uint8).reshape(len(self), -1) ==
                processed.results.view(np.uint8).reshape(len(self), -1)).all(axis=1)
        ok = self.reply_status == records.IPP_STATUS_OK
        error_status = records.IPP_STATUS_PROCESS_ERROR_BASE + processed.status.astype(np.int32)
        failed_alike = ~ok & (processed.status != 0) & (self.reply_status == error_status)
        return np.where(ok, same & (processed.status == 0) & self.results_known, failed_alike)

    def summary(self, processed=None):
        """The report's summary of these frames: per generation and per scene the frames, true targets,
        detections, misses, false targets and errors of the service's results, the frames the offline call
        (processed, default tarnek.process(self)) does not reproduce, error replies, and the sweep of
        reported against true range."""
        processed = self.process() if processed is None else processed
        return summarise(self.results, self.reply_status == records.IPP_STATUS_OK, self.agrees(processed), self)


class Summary:
    """The report's totals: frames, mismatches (frames the offline call does not reproduce), error_replies;
    generations, a DataFrame per generation (frames, scored_frames, true_targets, detected, missed,
    biased_misses, false_targets, mean_error_mm, max_error_mm, assigned, bias_mm, spread_mm: scored as the
    report scores, reports assigned to true targets one to one); scenes, the same with a scene column; sweep, reported
    against true range as tarnek.plot.sweep draws it."""

    def __init__(self, totals, title):
        import pandas as pd

        self.frames = totals["frames"]
        self.mismatches = totals["mismatches"]
        self.error_replies = totals["error_replies"]
        self.generations = pd.DataFrame(totals["generations"])
        rows = [dict(scene=scene, **row) for scene, summaries in totals["scenes"].items() for row in summaries]
        self.scenes = pd.DataFrame(rows)
        self.sweep = dict(totals["sweep"], title=title)

    def __repr__(self):
        return (f"<tarnek.Summary: {self.frames} frames, {self.mismatches} not reproduced offline, "
                f"{self.error_replies} error replies>")


def summarise(results, ok, agrees, frames):
    """The report's totals of results (one per frame) with the frames' generations, scenes and truth."""
    generation = frames.config["algo_generation"].astype(np.uint8)
    scene = ["" if s is None else str(s) for s in frames.scene]
    t = frames.truth
    totals = _native.frame_totals(results, generation, np.asarray(ok, dtype=np.uint8),
                                  np.asarray(agrees, dtype=np.uint8), scene, frames.truth_known.astype(np.uint8),
                                  t["frame"].copy(), t["distance_mm"].copy(), t["reflectance"].copy(),
                                  t["phase"].copy())
    return Summary(totals, "every true target of the recording, by generation")


def concat(parts):
    """One Frames of several, in order; the truth renumbered, the words of each part joined."""
    parts = list(parts)
    if not parts:
        raise ValueError("concat: no frames to join")
    offsets = np.cumsum([0] + [len(p) for p in parts])
    truth = np.concatenate([p.truth for p in parts]) if parts else np.zeros(0, dtype=TRUTH)
    truth["frame"] += np.repeat(offsets[:-1], [len(p.truth) for p in parts])

    def joined(name):
        return "; ".join(dict.fromkeys(getattr(p, name) for p in parts if getattr(p, name)))

    def cat(name):
        return np.concatenate([getattr(p, name) for p in parts])

    return Frames(**{name: cat(name) for name, _ in RECORDS}, results=cat("results"), reply_status=cat("reply_status"),
                  results_known=cat("results_known"), frame=cat("frame"), time=cat("time"), scene=cat("scene"),
                  scene_frame=cat("scene_frame"), capture_frame=cat("capture_frame"), origin=cat("origin"),
                  truth=truth, truth_known=cat("truth_known"), source=joined("source"), content=joined("content"),
                  left_out=joined("left_out"), unread=joined("unread"), notes=joined("notes"),
                  other_requests=sum(p.other_requests for p in parts))


def _frames_of_chunk(chunk, first, reader):
    n = chunk["count"]
    record_columns = {name: records.from_bytes(dtype, chunk[name]) for name, dtype in RECORDS}
    truth = np.zeros(len(chunk["truth_frame"]), dtype=TRUTH)
    truth["frame"] = chunk["truth_frame"]
    truth["distance_mm"] = chunk["truth_distance"]
    truth["reflectance"] = chunk["truth_reflectance"]
    truth["phase"] = chunk["truth_phase"]
    scene = [s or None for s in chunk["scene"]]
    return Frames(**record_columns, results=records.from_bytes("range_results", chunk["results"]),
                  reply_status=chunk["reply_status"], results_known=chunk["results_known"].astype(bool),
                  frame=np.arange(first, first + n), time=chunk["time"], scene=scene,
                  scene_frame=chunk["scene_frame"], capture_frame=chunk["capture_frame"], origin=chunk["origin"],
                  truth=truth, truth_known=chunk["truth_known"].astype(bool), source=reader.name,
                  content=reader.content)


def _open(path, library, generation):
    path = os.fspath(path)
    if not os.path.exists(path):
        raise FileNotFoundError(f"no such file: {path}")
    if generation not in (2, 3, 4):
        raise ValueError(f"generation: 2, 3 or 4, got {generation}")
    return _native.FrameReader(load_library(library), path, int(generation))


def _finish(frames, reader, warn):
    frames.left_out, frames.unread, frames.notes = reader.left_out, reader.unread, reader.notes
    frames.other_requests = reader.other_requests
    if warn and frames.problems:
        warnings.warn(InputWarning(f"{reader.name}: " + "; ".join(frames.problems)), stacklevel=3)
    return frames


def iter_frames(path, chunk=10000, *, library=None, generation=3, warn=True):
    """The frames of an input in Frames of at most `chunk` each, read as the tool reads them (a long
    recording or capture in bounded memory). What the reader left out or could not read is named in the
    last chunk's left_out, unread and notes, and in one InputWarning at the end."""
    if chunk < 1:
        raise ValueError(f"chunk: at least 1, got {chunk}")
    reader = _open(path, library, generation)
    first = 0
    pending = None
    while True:
        data = reader.read(int(chunk))
        if data["count"] == 0:
            break
        if pending is not None:
            yield pending
        pending = _frames_of_chunk(data, first, reader)
        first += data["count"]
    yield _finish(pending if pending is not None else _frames_of_chunk(reader.read(1), 0, reader), reader, warn)


def read_frames(path, *, library=None, generation=3, warn=True):
    """Every histogram-processing frame of an input the tool reads: a capture (pcap, pcapng), the JSON lines
    of `tarnek demo --record` or of `tarnek decode CAPTURE`, a request (`tarnek process --template 1`,
    `tarnek scene --as request`, a decoded request datagram, `tarnek scene --as histogram`, ranged in
    `generation`) or one request datagram's bytes or hex.

    Requests are paired with their replies by the tool's own pairing, and the tool's field-data rules hold:
    a damaged line, a cut capture, a request without a reply cost that part alone, which the result's
    left_out, unread and notes name (and an InputWarning, unless warn is False). Exchanges of the other
    processes are passed over and counted in other_requests. An input of another kind raises InputError (a
    ValueError), a path with no file FileNotFoundError.

    library names the tarnek_driver.so whose defaults and initialiser complete a request document;
    readings of captures and recordings do not call it."""
    parts = list(iter_frames(path, _READ_CHUNK, library=library, generation=generation, warn=False))
    frames = parts[0] if len(parts) == 1 else concat(parts)
    frames.left_out, frames.unread, frames.notes = parts[-1].left_out, parts[-1].unread, parts[-1].notes
    frames.other_requests = parts[-1].other_requests
    if warn and frames.problems:
        warnings.warn(InputWarning(f"{frames.source}: " + "; ".join(frames.problems)), stacklevel=2)
    return frames
