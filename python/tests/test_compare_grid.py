"""tarnek.compare(grid=...) against `tarnek compare --grid --json` of the same build on the same small grid:
its document, its text and its exit status, case by case (identical sides, overrides on either side as
words or a dict, a gate passed and failed, the changed frames listed at most); the rows per cell with
the cell's settings, both sides and the change; the changed frames with their seeds; each side's
characterisation; the ways of giving a grid; and what it refuses."""
import json
import os

import pytest

import tarnek
from tarnek import characterising

# Four cells of each generation, 2 and 3: a lower max_sigma drops generation 2's reports.
AXES = dict(distances=[500, 2500], reflectances=[17, 50], ambients=[1000], generations=[2, 3], frames=12, seed=7)
GRID_OPTIONS = ["--grid", "--distances", "500,2500", "--reflectances", "17,50", "--ambients", "1000", "-g", "2,3",
                "--frames", "12", "--seed", "7", "--threads", "2"]

# (name, tarnek.compare's keywords, the tool's options for the same)
CASES = [
    ("same", dict(), []),
    ("max-sigma", dict(set_b="config.max_sigma=1"), ["--set", "config.max_sigma=1"]),
    ("both-sides", dict(set_a=["config.max_sigma=120"], overrides_b={"config": {"min_signal_events": 400}}),
     ["--set-a", "config.max_sigma=120", "--set", "config.min_signal_events=400"]),
    ("gate-fails", dict(set_b="config.max_sigma=1", fail_if_worse="detection=1%,bias=5mm"),
     ["--set", "config.max_sigma=1", "--fail-if-worse", "detection=1%,bias=5mm"]),
    ("gate-passes", dict(set_b="config.max_sigma=120", fail_if_worse="detection=100%,bias=9999,spread=9999"),
     ["--set", "config.max_sigma=120", "--fail-if-worse", "detection=100%,bias=9999,spread=9999"]),
    ("changed-gate", dict(set_b="config.max_sigma=1", fail_if_worse="detection=100%,changed=0", max_listed=2),
     ["--set", "config.max_sigma=1", "--fail-if-worse", "detection=100%,changed=0", "--max-listed", "2"]),
]


def by_tool(tool, options, directory):
    out = os.path.join(directory, "grid.json")
    run = tool("--library", tarnek.default_library_path(), "compare", *GRID_OPTIONS, *options, "--json", out,
               check=False)
    assert run.returncode in (0, 1), run.stderr
    with open(out) as f:
        return json.load(f), run


@pytest.mark.parametrize("name, keywords, options", CASES, ids=[c[0] for c in CASES])
def test_each_case_is_the_tools(tool, tmp_path, name, keywords, options):
    ours = tarnek.compare(grid=AXES, threads=3, **keywords)
    document, run = by_tool(tool, options, str(tmp_path))
    assert ours.document == document
    assert ours.text == run.stdout
    assert ours.passes == (run.returncode == 0)
    assert ours.gated == ("fail_if_worse" in keywords)
    assert ours.rows_of == "cell" and ours.grid == document["grid"]
    if name == "same":
        assert ours.identical and ours.changed_frames == 0 and (ours.rows.filter(like="change_") == 0).all().all()
    if name == "gate-fails":
        assert ours.worse and all(line in run.stdout for line in ours.worse)


@pytest.fixture(scope="module")
def lowered():
    return tarnek.compare(grid=AXES, set_b="config.max_sigma=1", max_listed=1000, threads=2)


def test_a_row_per_cell_with_its_settings_both_sides_and_the_change(lowered):
    axes = characterising.grid(**AXES)
    assert len(lowered.rows) == characterising.cell_count(axes) == len(lowered.document["rows"])
    cells = lowered.characterisation_a.cells
    for row, written, (_, cell) in zip(lowered.rows.itertuples(), lowered.document["rows"], cells.iterrows()):
        assert row.cell == written["cell"] and row.generation == written["generation"] == cell["generation"]
        assert (row.distance_mm, row.reflectance_percent, row.ambient_per_bin, row.crosstalk) == (
            cell["distance_mm"], cell["reflectance_percent"], cell["ambient_per_bin"], cell["crosstalk"])
        assert row.changed_frames == written["changed_frames"]
        assert row.a_detection == written["a"]["detection"] and row.b_bias_mm == written["b"]["bias_mm"]
        assert row.change_detection == written["b"]["detection"] - written["a"]["detection"]
    assert lowered.rows["changed_frames"].sum() == lowered.changed_frames > 0
    # Generation 2 compares sigma itself, so its cells lose their detections.
    lost = lowered.rows[lowered.rows["change_detection"] < 0]
    assert set(lost["generation"]) == {2}


def test_changed_frames_carry_their_cell_and_seed(lowered):
    changes = lowered.changes
    assert len(changes) == lowered.changed_frames
    assert list(changes["origin"]) == [f"seed {s}" for s in changes["seed"]]
    frames = lowered.characterisation_a.frames
    for change in changes.itertuples():
        same = frames[(frames["distance_mm"] == change.distance_mm) &
                      (frames["reflectance_percent"] == change.reflectance_percent) &
                      (frames["ambient_per_bin"] == change.ambient_per_bin) &
                      (frames["generation"] == change.generation) & (frames["frame"] == change.frame)]
        assert set(same["seed"]) == {change.seed}
        assert change.cell.startswith(f"{change.distance_mm:g} mm, {change.reflectance_percent:g} %")


def test_each_side_is_the_characterisation_of_its_settings(tool, lowered):
    run = tool("--library", tarnek.default_library_path(), "characterise", *GRID_OPTIONS[1:], "--csv", "-")
    assert lowered.characterisation_a.csv() == run.stdout
    assert lowered.characterisation_b.csv() != run.stdout
    assert lowered.characterisation_a.frames is not None


@pytest.mark.parametrize("grid", [
    characterising.grid(**AXES),
    dict(AXES),
], ids=["axes", "keywords"])
def test_a_grid_given_as_axes_or_keywords_is_the_same(lowered, grid):
    again = tarnek.compare(grid=grid, set_b="config.max_sigma=1", max_listed=1000, threads=1)
    assert again.document == lowered.document and again.text == lowered.text


def test_input_comparisons_have_no_grid(demo):
    c = tarnek.compare(demo.recording)
    assert c.rows_of == "scene" and c.grid is None and c.characterisation_a is None


@pytest.mark.parametrize("keywords, error, message", [
    (dict(), ValueError, "not both"),
    (dict(source="run.jsonl", grid=AXES), ValueError, "not both"),
    (dict(grid="yes"), TypeError, "grid"),
    (dict(grid=dict(AXES, distances=[-5])), ValueError, "distance"),
    (dict(grid=dict(AXES, colours=[1])), TypeError, "colours"),
    (dict(grid=AXES, threads=0), ValueError, "threads"),
    (dict(grid=AXES, set_b="config.no_such_field=1"), ValueError, "no_such_field"),
    (dict(grid=AXES, fail_if_worse="detection=lots"), ValueError, "detection"),
])
def test_what_the_tool_refuses_is_refused(keywords, error, message):
    with pytest.raises(error, match=message):
        tarnek.compare(**keywords)
