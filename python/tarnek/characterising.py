"""Characterisation of a sensor over a grid of scenes, by the tool's own characterisation: every cell's
seeded frames synthesised, ranged by the library and scored, on threads of the core without the
interpreter's lock; the same tables as `tarnek characterise` writes, as DataFrames.

    c = tarnek.characterise(distances=range(500, 4001, 500), reflectances=[5, 50], frames=50)
    c.cells            # one row per cell: detection with its interval, false targets, bias, spread, sigma
    c.max_range        # the range at 90 % and 50 % detection per reflectance, ambient, generation
    c.csv()            # the cells' CSV of `tarnek characterise --csv`, byte for byte
    tarnek.plot.detection(c)
"""
import numpy as np

from . import _native
from .library import load_library
from .processing import default_threads

# How a grid's crosstalk setting is given, as `tarnek characterise --crosstalk` takes it.
CROSSTALK = {"off": [False], "on": [True], "both": [False, True]}


def default_grid():
    """The grid of `tarnek characterise` without options: distances_mm, reflectances, ambients,
    generations, crosstalk (booleans), frames and seed."""
    return _native.default_characterise_grid()


def _axis(name, values, default, kind=float):
    if values is None:
        return list(default)
    values = [values] if np.ndim(values) == 0 else list(values)
    return [kind(v) for v in values]


def _crosstalk(crosstalk):
    if isinstance(crosstalk, str):
        if crosstalk not in CROSSTALK:
            raise ValueError(f"crosstalk: off, on or both, got {crosstalk!r}")
        return CROSSTALK[crosstalk]
    return [bool(x) for x in ([crosstalk] if np.ndim(crosstalk) == 0 else crosstalk)]


def grid(distances=None, reflectances=None, ambients=None, generations=None, crosstalk="off", frames=100, seed=1):
    """A grid of scenes as a dict, each axis the tool's default where None. distances: mm; reflectances:
    percent; ambients: events per bin of one group; generations: 2 to 4; crosstalk: "off", "on", "both"
    or booleans; frames: seeded frames per cell; seed: of the photon noise."""
    base = default_grid()
    frames, seed = int(frames), int(seed)
    if frames < 1 or seed < 0:
        raise ValueError(f"frames: at least 1, seed: at least 0; got frames {frames}, seed {seed}")
    return dict(distances_mm=_axis("distances", distances, base["distances_mm"]),
                reflectances=_axis("reflectances", reflectances, base["reflectances"]),
                ambients=_axis("ambients", ambients, base["ambients"]),
                generations=_axis("generations", generations, base["generations"], int),
                crosstalk=_crosstalk(crosstalk), frames=frames, seed=seed)


class Characterisation:
    """A characterisation of a grid: grid (its axes), cells (a DataFrame, one row per cell in the grid's
    order, the columns of the tool's cells CSV), max_range (one row per reflectance, ambient level,
    generation and crosstalk setting, the columns of its range CSV; NaN where no distance reaches a
    level), frames (one row per true target of every frame, the columns of its per-frame CSV; None
    unless the frames were kept). csv(), range_csv(), frames_csv(), json() and the svg of each picture
    are the tool's own texts of the same run."""

    def __init__(self, native):
        import pandas as pd

        self._native = native
        self.grid = native.grid
        self.cells = pd.DataFrame(native.cells())
        self.max_range = pd.DataFrame(native.max_range()).fillna(np.nan)
        for column in self.max_range.columns:
            if column.startswith(("from_mm_", "max_mm_")):
                self.max_range[column] = self.max_range[column].astype(float)
        self.frames = self._frames_table() if native.has_frames else None
        self.rules = _native.characterise_rules()

    def _frames_table(self):
        import pandas as pd

        columns = self._native.frames()
        reported = columns.pop("reported").astype(bool)
        table = pd.DataFrame(columns)
        table["reported_mm"] = pd.array(np.where(reported, table["reported_mm"], 0), dtype="Int32")
        table.loc[~reported, "reported_mm"] = pd.NA
        return table

    def csv(self):
        """The cells as `tarnek characterise --csv` writes them."""
        return self._native.cells_csv()

    def range_csv(self):
        """The maximum range as `tarnek characterise --range-csv` writes it."""
        return self._native.max_range_csv()

    def frames_csv(self):
        """Every frame as `tarnek characterise --frames-csv` writes it; empty unless the frames were kept."""
        return self._native.frames_csv()

    def json(self):
        """The grid, the rules, the cells and the maximum range as `tarnek characterise --json` writes them."""
        return self._native.json()

    def svg(self, picture):
        """The tool's picture: "bias", "detection" or "range" (--bias-svg, --detection-svg, --range-svg)."""
        pictures = {"bias": self._native.bias_svg, "detection": self._native.detection_svg,
                    "range": self._native.max_range_svg}
        if picture not in pictures:
            raise ValueError(f"picture: bias, detection or range, got {picture!r}")
        return pictures[picture]()

    def __repr__(self):
        return f"<tarnek.Characterisation: {len(self.cells)} cells of {self.grid['frames']} frames>"


def characterise(distances=None, reflectances=None, ambients=None, generations=None, crosstalk="off", frames=100,
                 seed=1, *, keep_frames=False, threads=None, library=None):
    """Runs a grid of scenes through a build of the library, as `tarnek characterise` does with the same
    axes, and returns a Characterisation; its tables are the tool's, byte for byte.

    The axes, frames and seed are those of tarnek.characterising.grid(); keep_frames keeps each frame's
    row (the per-frame table); threads: the core's threads (default every core the process may run on),
    each cell on one, so that the result is the same for any number; library: the build (default the
    package's own). A grid the tool refuses raises ValueError naming why."""
    threads = default_threads() if threads is None else int(threads)
    if threads < 1:
        raise ValueError(f"threads: at least 1, got {threads}")
    axes = grid(distances, reflectances, ambients, generations, crosstalk, frames, seed)
    return Characterisation(_native.characterise(load_library(library), axes, threads, bool(keep_frames)))


def cell_count(axes):
    """The cells of a grid."""
    return (len(axes["distances_mm"]) * len(axes["reflectances"]) * len(axes["ambients"]) *
            len(axes["generations"]) * len(axes["crosstalk"]))


def run_cells(axes, indices, *, keep_frames=False, library=None, overrides="{}", set=()):
    """The cells of the given indices of a grid, one after the other on this thread, as plain data that
    pickles (what a task of a cluster sends back). overrides (a JSON object as text) and set
    (RECORD.FIELD=VALUE words over it) change every frame's request, as a side of a comparison does."""
    return _native.characterise_cells(load_library(library), axes, [int(i) for i in indices], bool(keep_frames),
                                      overrides, list(set))


def assemble(axes, parts):
    """The Characterisation of a grid from every one of its cells as run_cells gave them, in any order;
    the maximum range is made by the core from the cells, as a run on one machine makes it."""
    return Characterisation(_native.characterisation_of(axes, list(parts)))
