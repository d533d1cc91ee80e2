"""tarnek.characterise against `tarnek characterise` of the same build on the same grid: its tables byte
for byte and as DataFrames, the defaults, any number of threads, the cells of a grid run one at a time and
put together again, the grids and cells it refuses, and the three datasheet pictures on matplotlib."""
import json
import os
import random

import numpy as np
import pandas as pd
import pytest

import tarnek
from tarnek import characterising

# A small grid with every axis of more than one value, crosstalk on and off, and distances out of order.
GRID = dict(distances=[3000, 500, 1500, 4500], reflectances=[5, 50], ambients=[1000, 5000], generations=[3, 4],
            crosstalk="both", frames=12, seed=7)


def tool_options(grid):
    return ["--distances", ",".join(map(str, grid["distances"])),
            "--reflectances", ",".join(map(str, grid["reflectances"])),
            "--ambients", ",".join(map(str, grid["ambients"])),
            "--generations", ",".join(map(str, grid["generations"])), "--crosstalk", grid["crosstalk"],
            "--frames", grid["frames"], "--seed", grid["seed"]]


@pytest.fixture(scope="module")
def by_tool(tool, tmp_path_factory):
    """The tool's outputs of GRID, by their option."""
    directory = tmp_path_factory.mktemp("characterise")
    outputs = {option: str(directory / f"out{option.replace('-', '_')}") for option in
               ("--csv", "--range-csv", "--frames-csv", "--json", "--bias-svg", "--detection-svg", "--range-svg")}
    tool("--library", tarnek.default_library_path(), "characterise", *tool_options(GRID),
         *[w for pair in outputs.items() for w in pair])
    return {option: open(path).read() for option, path in outputs.items()}


@pytest.fixture(scope="module")
def characterised():
    return tarnek.characterise(**GRID, keep_frames=True, threads=3)


def test_the_tables_are_the_tools_byte_for_byte(characterised, by_tool):
    c = characterised
    assert c.csv() == by_tool["--csv"]
    assert c.range_csv() == by_tool["--range-csv"]
    assert c.frames_csv() == by_tool["--frames-csv"]
    assert c.json() == by_tool["--json"]
    for picture, option in (("bias", "--bias-svg"), ("detection", "--detection-svg"), ("range", "--range-svg")):
        assert c.svg(picture) == by_tool[option]


def assert_frame_as_csv(table, csv_text):
    """A DataFrame equal to the tool's CSV as pandas reads it: the same columns and rows, numbers to the
    CSV's ten significant digits."""
    theirs = pd.read_csv(pd.io.common.StringIO(csv_text))
    assert list(table.columns) == list(theirs.columns)
    assert len(table) == len(theirs)
    for column in table.columns:
        ours, expected = table[column], theirs[column]
        if expected.dtype == object:
            assert list(ours.astype(str)) == list(expected.astype(str)), column
        else:
            np.testing.assert_allclose(pd.to_numeric(ours, errors="coerce").astype(float),
                                       expected.astype(float), rtol=1e-9, atol=0, equal_nan=True, err_msg=column)


def test_the_dataframes_hold_what_the_tools_csv_holds(characterised, by_tool):
    c = characterised
    assert_frame_as_csv(c.cells, by_tool["--csv"])
    as_words = c.max_range.copy()
    for column in as_words.columns:
        if column.startswith("beyond_grid_"):
            assert as_words[column].dtype == bool
            as_words[column] = as_words[column].map({True: "yes", False: "no"})
    assert_frame_as_csv(as_words, by_tool["--range-csv"])
    assert_frame_as_csv(c.frames, by_tool["--frames-csv"])
    # A report left out is <NA>, not a number.
    assert c.frames["reported_mm"].dtype == "Int32"
    assert (c.frames["reported_mm"].isna() == (c.frames["outcome"] == "missed")).all()
    assert c.grid == characterising.grid(**GRID)
    assert json.loads(by_tool["--json"])["grid"]["distances_mm"] == c.grid["distances_mm"] == GRID["distances"]


def test_the_default_grid_is_the_tools(tool):
    # The tool's default axes, with one frame per cell to keep it short.
    ours = tarnek.characterise(frames=1)
    theirs = tool("--library", tarnek.default_library_path(), "characterise", "--frames", 1).stdout
    assert ours.json() == theirs
    defaults = characterising.default_grid()
    assert defaults["frames"] == 100 and defaults["seed"] == 1 and defaults["crosstalk"] == [False]
    assert json.loads(theirs)["grid"]["distances_mm"] == defaults["distances_mm"]


@pytest.mark.parametrize("threads", [1, 2, 64])
def test_the_same_for_any_number_of_threads(characterised, threads):
    again = tarnek.characterise(**GRID, keep_frames=True, threads=threads)
    assert again.frames_csv() == characterised.frames_csv() and again.csv() == characterised.csv()


def test_cells_run_one_at_a_time_and_put_together_are_the_whole(characterised):
    axes = characterising.grid(**GRID)
    count = characterising.cell_count(axes)
    parts = [characterising.run_cells(axes, [i], keep_frames=True)[0] for i in range(count)]
    random.Random(3).shuffle(parts)
    whole = characterising.assemble(axes, parts)
    assert (whole.csv(), whole.range_csv(), whole.frames_csv()) == \
           (characterised.csv(), characterised.range_csv(), characterised.frames_csv())
    # Without the frames the cells and ranges are the same, and there is no per-frame table.
    bare = characterising.assemble(axes, characterising.run_cells(axes, range(count)))
    assert bare.csv() == characterised.csv() and bare.frames is None and bare.frames_csv().count("\n") == 1


@pytest.mark.parametrize("change, message", [
    (lambda parts: parts[:-1], "cells: 63 for a grid of 64"),
    (lambda parts: parts[:-1] + parts[:1], "comes twice"),
    (lambda parts: [dict(p, index=p["index"] + 1000) if i == 0 else p for i, p in enumerate(parts)], "not one of"),
    (lambda parts: [dict(parts[1], index=0), *parts[1:]], "settings are not those"),
    (lambda parts: [dict(p, cell=dict(p["cell"], distance_mm=1.0)) if i == 0 else p for i, p in enumerate(parts)],
     "settings are not those"),
    (lambda parts: [dict(p, frames=dict(p["frames"], outcome=np.full(12, 7, np.uint8))) if i == 0 else p
                    for i, p in enumerate(parts)], "outcome 7"),
    (lambda parts: [dict(p, frames=dict(p["frames"], true_mm=[1.0])) if i == 0 else p
                    for i, p in enumerate(parts)], "true_mm holds 1 values for 12"),
])
def test_cells_that_are_not_the_grids_are_refused(change, message):
    axes = characterising.grid(**GRID)
    parts = characterising.run_cells(axes, range(characterising.cell_count(axes)), keep_frames=True)
    with pytest.raises(ValueError, match=message):
        characterising.assemble(axes, change(parts))


@pytest.mark.parametrize("grid, message", [
    (dict(distances=[]), "distances"),
    (dict(reflectances=[0]), "reflectance"),
    (dict(distances=[500, 500]), ""),
    (dict(generations=[5]), "generation"),
    (dict(crosstalk="maybe"), "crosstalk: off, on or both"),
    (dict(frames=0), "frames"),
])
def test_grids_the_tool_refuses_are_refused(grid, message):
    with pytest.raises(ValueError, match=message):
        tarnek.characterise(**{**dict(distances=[500], reflectances=[50], ambients=[1000], generations=[3]), **grid})


def test_threads_and_cells_out_of_range_are_refused():
    with pytest.raises(ValueError, match="threads"):
        tarnek.characterise(distances=[500], threads=0)
    axes = characterising.grid(distances=[500], reflectances=[50], ambients=[1000], generations=[3])
    with pytest.raises(IndexError, match="cell 1 of a grid of 1"):
        characterising.run_cells(axes, [1])


def svg_titles(svg):
    import re

    return re.findall(r"font-size:11px;font-weight:bold\"[^>]*>([^<]*)<", svg)


@pytest.mark.parametrize("draw, picture, per_ambient", [
    (lambda c: tarnek.plot.bias(c), "bias", True),
    (lambda c: tarnek.plot.detection(c), "detection", True),
    (lambda c: tarnek.plot.max_range(c), "range", False),
])
def test_the_pictures_draw_the_tools_panels_and_curves(characterised, draw, picture, per_ambient):
    import html

    import matplotlib.pyplot as plt

    c = characterised
    fig = draw(c)
    try:
        panels = [ax for ax in fig.axes if ax.get_title(loc="left")]
        g = c.grid
        assert len(panels) == len(g["generations"]) * len(g["crosstalk"]) * (len(g["ambients"]) if per_ambient else 1)
        # The panels' titles are the tool's picture's, in its order.
        assert [ax.get_title(loc="left") for ax in panels] == [html.unescape(t) for t in svg_titles(c.svg(picture))]
        curves = [line for ax in panels for line in ax.lines if line.get_gid() == "curve"]
        # A curve per reflectance in every panel; the range has one per level.
        per_panel = len(g["reflectances"]) * (2 if picture == "range" else 1)
        assert len(curves) == len(panels) * per_panel
        if picture == "detection":
            drawn = sorted(y for line in curves for y in line.get_ydata())
            assert drawn == sorted(c.cells["detection"])
        if picture == "range":
            assert sum(line.get_gid() == "dmax" for ax in panels for line in ax.lines) == len(panels) * len(
                g["reflectances"])
        assert fig.legends and fig.legends[0].get_gid() == "legend"
    finally:
        plt.close(fig)
