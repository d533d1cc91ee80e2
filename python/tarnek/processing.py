"""tarnek.process: a batch of histograms through TARNEK_hist_process_data, in one call over threads."""
import os

import numpy as np

from . import records
from .library import load_library


def _records(value, name, what):
    """value as a contiguous 1-d array of the record named: one record, an array of them, or None for
    one zero-filled record. A structured array of another layout is refused rather than reinterpreted."""
    dtype = records.dtype(name)
    if value is None:
        return np.zeros(1, dtype=dtype)
    array = np.asarray(value)
    if array.dtype != dtype:
        raise TypeError(f"{what}: expected records of tarnek.records.{name}, got dtype {array.dtype}")
    return np.ascontiguousarray(array.reshape(-1))


def _xtalk_records(value):
    """The crosstalk argument of each call: xtalk_argument records, or crosstalk shapes (xtalk_bin_data)
    that get a zeroed area for the expected crosstalk histogram, which every call rebuilds."""
    if value is not None and np.asarray(value).dtype == records.xtalk_bin_data:
        shapes = np.asarray(value).reshape(-1)
        argument = np.zeros(len(shapes), dtype=records.xtalk_argument)
        argument["shape"] = shapes
        return argument
    return _records(value, "xtalk_argument", "xtalk")


def default_threads():
    """Every core this process may run on."""
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


class Processed:
    """The outcome of tarnek.process: results (TARNEK_range_results per histogram), status (the int8
    each call returned) and what the DataFrame's extra columns are made from; frames, the Frames the
    histograms came from (None for arrays)."""

    def __init__(self, results, status, config, dmax_config, columns, frames=None):
        self.results = results
        self.status = status
        self.config = config
        self.dmax_config = dmax_config
        self.columns = columns
        self.frames = frames

    def __len__(self):
        return len(self.results)

    def dataframe(self, empty_frames=True):
        """One row per reported target; see tarnek.results_frame."""
        from .frames import results_frame

        where = self.frames.where() if self.frames is not None else None
        return results_frame(self.results, status=self.status, config=self.config, dmax_config=self.dmax_config,
                             empty_frames=empty_frames, where=where, **self.columns)

    def summary(self):
        """The report's summary of these results against the truth of the frames they came from (see
        Frames.summary): every call that returned 0 counts as a reply, each one as reproduced."""
        from .inputs import summarise

        if self.frames is None:
            raise ValueError("summary: the results of arrays carry no truth; process Frames (tarnek.read_frames, "
                             "tarnek.scene) to have one")
        ok = self.status == 0
        return summarise(self.results, ok, np.ones(len(self), dtype=bool), self.frames)


def process(histograms, config=None, dmax_calibration=None, dmax_config=None, xtalk=None, *, threads=None,
            library=None, frame=None, time=None, scene=None, truth=None):
    """Ranges every histogram with TARNEK_hist_process_data, as one request each would be processed.

    histograms: records of tarnek.records.histogram_bin_data (an array of N, or one), or Frames (of
        tarnek.read_frames, tarnek.scene), whose request records stand for every argument not given.
    config, dmax_calibration, dmax_config: one record for all histograms or one per histogram
        (post_process_config, dmax_calibration_data, dmax_config); None is a zero-filled record, but
        histograms as records need their config.
    xtalk: the crosstalk argument, xtalk_argument records, or xtalk_bin_data shapes alone; one or N.
    threads: how many threads share the batch (default: every core); the results are the same for any.
    library: the tarnek_driver.so to call; default the one that goes with this package.
    frame, time, scene, truth: optional per-histogram values (N each) for the DataFrame's columns; Frames
        give their own.

    Every call gets its own copies of the input records (the processing changes the configuration, the
    DMAX configuration and the crosstalk argument in place), so the inputs are left as they were. The
    interpreter's lock is released while the batch runs."""
    frames = histograms if hasattr(histograms, "inputs") and hasattr(histograms, "columns") else None
    if frames is not None:
        given = {"config": config, "dmax_calibration": dmax_calibration, "dmax_config": dmax_config, "xtalk": xtalk}
        inputs = frames.inputs()
        histograms = inputs.pop("histograms")
        config, dmax_calibration, dmax_config, xtalk = (inputs[name] if value is None else value
                                                        for name, value in given.items())
        own = frames.columns()
        frame, time, scene, truth = (own.get(name) if value is None else value for name, value in
                                     (("frame", frame), ("time", time), ("scene", scene), ("truth", truth)))
    elif config is None:
        raise TypeError("config: histograms given as records need their configuration (post_process_config)")
    hist = _records(histograms, "histogram_bin_data", "histograms")
    config = _records(config, "post_process_config", "config")
    dmax_calibration = _records(dmax_calibration, "dmax_calibration_data", "dmax_calibration")
    dmax_config = _records(dmax_config, "dmax_config", "dmax_config")
    xtalk = _xtalk_records(xtalk)
    threads = default_threads() if threads is None else int(threads)
    if threads < 1:
        raise ValueError(f"threads: at least 1, got {threads}")
    columns = {name: values for name, values in
               (("frame", frame), ("time", time), ("scene", scene), ("truth", truth)) if values is not None}
    for name, values in columns.items():
        if len(values) != len(hist):
            raise ValueError(f"{name}: {len(values)} values for {len(hist)} histograms")
    results = np.zeros(len(hist), dtype=records.range_results)
    status = np.zeros(len(hist), dtype=np.int8)
    load_library(library).hist_process(dmax_calibration, dmax_config, config, hist, xtalk, results, status, threads)
    return Processed(results, status, config, dmax_config, columns, frames)
