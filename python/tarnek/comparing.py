"""Comparison of two builds or two settings on one input or one characterisation grid, by the tool's own
comparison: every histogram-processing frame through side A and side B, the outcomes per scene (or cell)
and generation on both sides, the frames whose verdict changed, and the gate of `--fail-if-worse`.

    c = tarnek.compare("run.jsonl", set_b=["config.max_sigma=120"], fail_if_worse="detection=1%,bias=5mm")
    c.rows             # per scene and generation: each outcome on A, on B, and the change
    c.changes          # the frames whose verdict changed
    c.passes, c.worse  # the gate
    print(c.text)      # what `tarnek compare` prints
    g = tarnek.compare(grid=dict(distances=[500, 2000], frames=50), set_b="config.max_sigma=120")
    g.rows             # per cell: its settings, each outcome on A, on B, and the change
    g.changes          # the changed frames with their cells and seeds
"""
import json
import os
import warnings

import numpy as np

from . import _native
from . import characterising
from .inputs import Frames, InputWarning
from .library import load_library
from .processing import default_threads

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
    gated, whether a gate was given; passes, that nothing is worse; notes and unread, of the input.

    Of a grid: rows_of is "cell", grid its axes, rows one per cell in the grid's order with the cell's name
    and settings and its changed frames before the outcomes, changes each frame with its seed and its
    cell's settings, and characterisation_a and characterisation_b each side's Characterisation (with its
    frames); of an input rows_of is "scene", and those three are None."""

    ROW_COLUMNS = ["scene", "generation", *(f"a_{k}" for k in OUTCOMES), *(f"b_{k}" for k in OUTCOMES),
                   *(f"change_{k}" for k in CHANGED)]
    CHANGE_COLUMNS = ["frame", "origin", "scene", "generation", "a", "b"]
    CELL_SETTINGS = ["distance_mm", "reflectance_percent", "ambient_per_bin", "crosstalk"]
    CELL_ROW_COLUMNS = ["cell", *CELL_SETTINGS, "generation", "changed_frames", *ROW_COLUMNS[2:]]
    CELL_CHANGE_COLUMNS = ["frame", "seed", "origin", "cell", *CELL_SETTINGS, "generation", "a", "b"]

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
        self.rows_of = d["rows_of"]
        self.grid = d.get("grid")
        if self.rows_of == "cell":
            self.rows, self.changes = self._cell_tables(result["cells"], result["change_cells"])
        else:
            self.rows = pd.DataFrame([_outcomes(row, "scene") for row in d["rows"]], columns=self.ROW_COLUMNS)
            self.changes = pd.DataFrame(d["changes"], columns=self.CHANGE_COLUMNS)
        self._characterisations = [result.get("characterisation_a"), result.get("characterisation_b")]

    def _cell_tables(self, cells, change_cells):
        import pandas as pd

        rows = []
        for row, cell in zip(self.document["rows"], cells):
            out = _outcomes(row, "cell")
            out.update({k: cell[k] for k in self.CELL_SETTINGS})
            out["changed_frames"] = row["changed_frames"]
            rows.append(out)
        changes = [{**change, **{k: cell[k] for k in (*self.CELL_SETTINGS, "seed")}}
                   for change, cell in zip(self.document["changes"], change_cells)]
        return (pd.DataFrame(rows, columns=self.CELL_ROW_COLUMNS),
                pd.DataFrame(changes, columns=self.CELL_CHANGE_COLUMNS).astype({"seed": "uint64"}))

    def _characterisation(self, side):
        native = self._characterisations[side]
        if native is not None and not isinstance(native, characterising.Characterisation):
            native = self._characterisations[side] = characterising.Characterisation(native)
        return native

    @property
    def characterisation_a(self):
        """Side A's Characterisation of the grid, its frames kept (None unless a grid was compared)."""
        return self._characterisation(0)

    @property
    def characterisation_b(self):
        """Side B's Characterisation of the grid, its frames kept (None unless a grid was compared)."""
        return self._characterisation(1)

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


def _outcomes(row, kind):
    """A row of the document as a row of the table: its key and generation, each outcome of A and B, and the
    change of those that the tool writes beside both sides."""
    out = {kind: row[kind], "generation": row["generation"]}
    out.update({f"a_{k}": row["a"][k] for k in OUTCOMES})
    out.update({f"b_{k}": row["b"][k] for k in OUTCOMES})
    out.update({f"change_{k}": row["b"][k] - row["a"][k] for k in CHANGED})
    return out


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


def grid_axes(grid):
    """The axes of a grid to compare: True for the tool's default grid, a dict of axes as
    tarnek.characterising.grid() makes them, or a dict of tarnek.characterise's grid keywords."""
    if grid is True:
        return characterising.grid()
    if not isinstance(grid, dict):
        raise TypeError(f"grid: True, a dict of axes (tarnek.characterising.grid()) or of tarnek.characterise's "
                        f"grid keywords, got {type(grid).__name__}")
    if set(grid) == set(characterising.default_grid()):
        return dict(grid)
    return characterising.grid(**grid)


def sides(library=None, library_b=None, set_a=(), set_b=(), overrides_a=None, overrides_b=None):
    """Both sides as the native comparison takes them: each build loaded, overrides as JSON text, words."""
    lib_a = load_library(library)
    lib_b = lib_a if library_b is None else load_library(library_b)
    return dict(library_a=lib_a, overrides_a=_side_overrides(overrides_a), set_a=words(set_a), library_b=lib_b,
                overrides_b=_side_overrides(overrides_b), set_b=words(set_b))


def compare_grid_cells(axes, cells_a, cells_b, side_a, side_b, *, fail_if_worse=None, max_listed=20):
    """The Comparison of a grid from every cell of each side, as tarnek.characterising.run_cells gave them
    with their frames (in any order), and each side's name and overrides as the tasks sent them back: the
    same Comparison as tarnek.compare(grid=axes) of the same sides, without their builds here."""
    tolerances = None if fail_if_worse is None else str(fail_if_worse)
    result = _native.compare_grid_cells(axes, list(cells_a), list(cells_b), side_a, side_b, int(max_listed),
                                        tolerances)
    result["gated"] = tolerances is not None
    return Comparison(result)


def compare(source=None, *, grid=None, library=None, library_b=None, set_a=(), set_b=(), overrides_a=None,
            overrides_b=None, fail_if_worse=None, max_listed=20, threads=None, warn=True):
    """Runs one input, or one characterisation grid, through two sides, as `tarnek compare` (or `tarnek
    compare --grid`) does, and returns a Comparison.

    source: a recording or capture (a path), or Frames (tarnek.read_frames, tarnek.scene, ...), whose
        scenes and truth are scored as a recording's.
    grid: instead of a source, a grid of scenes characterised on each side: True for the tool's default
        grid, a dict of axes (tarnek.characterising.grid(...)), or a dict of tarnek.characterise's grid
        keywords (dict(distances=[500, 2000], generations=[2, 3], frames=50)); each cell's frames share
        their seeds on both sides and are compared one by one. threads: the core's threads for a grid
        (default every core the process may run on); the result is the same for any number.
    library: side A's build, and B's unless library_b names another (default the package's own).
    set_a, set_b: RECORD.FIELD=VALUE words changing every request of a side, as --set-a and --set take
        them ("config.max_sigma=120"); overrides_a, overrides_b: the same as a dict
        ({"config": {"max_sigma": 120}}), the words applied over it.
    fail_if_worse: the tolerances of --fail-if-worse ("detection=1%,bias=5mm,spread=5mm,false=0.02,
        changed=3"); the Comparison's worse and passes are its verdict.
    max_listed: changed frames listed at most (all are counted).

    Part of an input that cannot be read is named in unread and in an InputWarning (unless warn=False),
    and the rest compared; an input with no frame to compare raises InputError, a usage the tool refuses
    (a grid it refuses among them) ValueError."""
    if (source is None) == (grid is None):
        raise ValueError("compare: name a recording, capture or Frames, or grid=, not both")
    axes = None if grid is None else grid_axes(grid)
    sides_ = sides(library, library_b, set_a, set_b, overrides_a, overrides_b)
    tolerances = None if fail_if_worse is None else str(fail_if_worse)
    max_listed = int(max_listed)
    if max_listed < 0:
        raise ValueError(f"max_listed: at least 0, got {max_listed}")
    if axes is not None:
        threads = default_threads() if threads is None else int(threads)
        if threads < 1:
            raise ValueError(f"threads: at least 1, got {threads}")
        result = _native.compare_grid(**sides_, grid=axes, threads=threads, max_listed=max_listed,
                                      tolerances=tolerances)
    elif isinstance(source, Frames):
        result = _native.compare_records(**sides_, **_frames_arguments(source), max_listed=max_listed,
                                         tolerances=tolerances)
    else:
        path = os.fspath(source)
        if not os.path.exists(path):
            raise FileNotFoundError(f"no such file: {path}")
        result = _native.compare_file(**sides_, path=path, max_listed=max_listed, tolerances=tolerances)
    result["gated"] = tolerances is not None
    comparison = Comparison(result)
    problems = [p for p in (comparison.notes, comparison.unread) if p]
    if warn and problems:
        warnings.warn("; ".join(problems), InputWarning, stacklevel=2)
    return comparison
