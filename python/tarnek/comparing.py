"""Comparison of two builds or two settings on one input, by the tool's own comparison: every
histogram-processing frame through side A and side B, the outcomes per scene and generation on both
sides, the frames whose verdict changed, and the gate of `--fail-if-worse`.

    c = tarnek.compare("run.jsonl", set_b=["config.max_sigma=120"], fail_if_worse="detection=1%,bias=5mm")
    c.rows             # per scene and generation: each outcome on A, on B, and the change
    c.changes          # the frames whose verdict changed
    c.passes, c.worse  # the gate
    print(c.text)      # what `tarnek compare` prints
"""
import json
import os
import warnings

import numpy as np

from . import _native
from .inputs import Frames, InputWarning
from .library import load_library

# The outcomes of a row on each side, as `tarnek compare --json` names them.
OUTCOMES = ("frames", "scored_frames", "true_targets", "detected", "biased_misses", "false_targets", "refused",
            "reported", "assigned", "detection", "bias_mm", "spread_mm", "false_per_frame")
# The outcomes whose change is written beside both sides.
CHANGED = ("detection", "bias_mm", "spread_mm", "false_per_frame", "biased_misses", "refused")


class Comparison:
    """A comparison: document, what `tarnek compare --json` writes (with "worse"); text, what it prints;
    a and b, each side's name and overrides; rows, one DataFrame row per scene and generation with each
    outcome of A (a_...), of B (b_...) and the change B - A (change_...) of detection, bias, spread,
    false targets per frame, biased misses and refusals; changes, the frames whose verdict changed (at
    most max_listed; changed_frames counts all); worse, what the gate found worse (empty without one);
    gated, whether a gate was given; passes, that nothing is worse; notes and unread, of the input."""

    ROW_COLUMNS = ["scene", "generation", *(f"a_{k}" for k in OUTCOMES), *(f"b_{k}" for k in OUTCOMES),
                   *(f"change_{k}" for k in CHANGED)]
    CHANGE_COLUMNS = ["frame", "origin", "scene", "generation", "a", "b"]

    @classmethod
    def empty_tables(cls):
        """The rows and the changes of no comparison: tables with their columns and no rows."""
        import pandas as pd

        return pd.DataFrame(columns=cls.ROW_COLUMNS), pd.DataFrame(columns=cls.CHANGE_COLUMNS)

    def __init__(self, result):
        import pandas as pd

        self.result = result
        self.document = json.loads(result["document"])
        self.text = result["text"]
        self.worse = list(result["worse"])
        self.gated = bool(result.get("gated", False))
        self.notes, self.unread = result["notes"], result["unread"]
        d = self.document
        self.input, self.a, self.b = d["input"], d["a"], d["b"]
        self.frames, self.changed_frames, self.results_differ = d["frames"], d["changed_frames"], d["results_differ"]
        rows = []
        for row in d["rows"]:
            out = {"scene": row["scene"], "generation": row["generation"]}
            out.update({f"a_{k}": row["a"][k] for k in OUTCOMES})
            out.update({f"b_{k}": row["b"][k] for k in OUTCOMES})
            out.update({f"change_{k}": row["b"][k] - row["a"][k] for k in CHANGED})
            rows.append(out)
        self.rows = pd.DataFrame(rows, columns=self.ROW_COLUMNS)
        self.changes = pd.DataFrame(d["changes"], columns=self.CHANGE_COLUMNS)

    @property
    def passes(self):
        """Nothing worse than the gate allows (True without a gate): the tool's exit status 0."""
        return not self.worse

    @property
    def identical(self):
        """Both sides gave the same results, byte for byte, for every frame."""
        return self.results_differ == 0

    def __repr__(self):
        return (f"<tarnek.Comparison of {self.input}: {self.frames} frames, {self.changed_frames} changed their "
                f"verdict{', worse' if self.worse else ''}>")


def _side_overrides(overrides):
    if overrides is None:
        return "{}"
    if not isinstance(overrides, dict):
        raise TypeError(f"overrides: a dict of records and fields, e.g. {{'config': {{'max_sigma': 120}}}}, got "
                        f"{type(overrides).__name__}")
    return json.dumps(overrides)


def words(words):
    """RECORD.FIELD=VALUE words as a list: one word alone, or any sequence of them."""
    return [words] if isinstance(words, str) else [str(w) for w in words]


def _frames_arguments(frames):
    records = {"histogram": frames.histograms, "config": frames.config, "dmax_calibration": frames.dmax_calibration,
               "dmax_config": frames.dmax_config, "xtalk": frames.xtalk}
    truth = frames.truth
    return dict(name=frames.source or "frames", count=len(frames), records=records,
                scene=["" if s is None else str(s) for s in frames.scene],
                scene_frame=np.ascontiguousarray(frames.scene_frame, dtype=np.int64),
                truth_known=np.ascontiguousarray(frames.truth_known, dtype=np.uint8),
                truth_frame=np.ascontiguousarray(truth["frame"]), truth_distance=np.ascontiguousarray(truth["distance_mm"]),
                truth_reflectance=np.ascontiguousarray(truth["reflectance"]),
                truth_phase=np.ascontiguousarray(truth["phase"]))


def compare(source, *, library=None, library_b=None, set_a=(), set_b=(), overrides_a=None, overrides_b=None,
            fail_if_worse=None, max_listed=20, warn=True):
    """Runs one input through two sides, as `tarnek compare` does, and returns a Comparison.

    source: a recording or capture (a path), or Frames (tarnek.read_frames, tarnek.scene, ...), whose
        scenes and truth are scored as a recording's.
    library: side A's build, and B's unless library_b names another (default the package's own).
    set_a, set_b: RECORD.FIELD=VALUE words changing every request of a side, as --set-a and --set take
        them ("config.max_sigma=120"); overrides_a, overrides_b: the same as a dict
        ({"config": {"max_sigma": 120}}), the words applied over it.
    fail_if_worse: the tolerances of --fail-if-worse ("detection=1%,bias=5mm,spread=5mm,false=0.02,
        changed=3"); the Comparison's worse and passes are its verdict.
    max_listed: changed frames listed at most (all are counted).

    Part of an input that cannot be read is named in unread and in an InputWarning (unless warn=False),
    and the rest compared; an input with no frame to compare raises InputError, a usage the tool refuses
    ValueError."""
    lib_a = load_library(library)
    lib_b = lib_a if library_b is None else load_library(library_b)
    sides = dict(library_a=lib_a, overrides_a=_side_overrides(overrides_a), set_a=words(set_a), library_b=lib_b,
                 overrides_b=_side_overrides(overrides_b), set_b=words(set_b))
    tolerances = None if fail_if_worse is None else str(fail_if_worse)
    max_listed = int(max_listed)
    if max_listed < 0:
        raise ValueError(f"max_listed: at least 0, got {max_listed}")
    if isinstance(source, Frames):
        result = _native.compare_records(**sides, **_frames_arguments(source), max_listed=max_listed,
                                         tolerances=tolerances)
    else:
        path = os.fspath(source)
        if not os.path.exists(path):
            raise FileNotFoundError(f"no such file: {path}")
        result = _native.compare_file(**sides, path=path, max_listed=max_listed, tolerances=tolerances)
    result["gated"] = tolerances is not None
    comparison = Comparison(result)
    problems = [p for p in (comparison.notes, comparison.unread) if p]
    if warn and problems:
        warnings.warn("; ".join(problems), InputWarning, stacklevel=2)
    return comparison
