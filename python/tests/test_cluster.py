"""Replay of many captures over Dask's distributed scheduler, on a local cluster of three worker
processes: each capture's replay equal to `tarnek replay` of the same build on it, the merged summary the
sum of them, a capture that cannot be replayed a row of its own, captures shipped as bytes, and a task
kind of another module spread like replay; a grid characterised one task per cell, and compared one task per
cell per side, against the same on one machine and the tool."""
import json
import logging
import os
import shutil

import pytest

import tarnek
from conftest import run_tool
from replay_cases import assert_same_as_the_tool, cases

distributed = pytest.importorskip("distributed")
cluster = tarnek.cluster


@pytest.fixture(scope="module")
def client():
    local = distributed.LocalCluster(processes=True, n_workers=3, threads_per_worker=1, dashboard_address=None,
                                     silence_logs=logging.ERROR)
    with local, distributed.Client(local) as c:
        yield c


@pytest.fixture(scope="module")
def fleet(build_dir, demo, tmp_path_factory):
    """The captures of a fleet: demo runs of other seeds, scenes and generations, and the replay cases
    that replay without options (differing, unanswered, cut, damaged, nothing to compare), with a file
    that is no capture."""
    directory = tmp_path_factory.mktemp("fleet")
    captures = []
    for seed, scenes, generation in ((2, "near-to-far", "3"), (3, "two-targets,no-target", "2,4"),
                                     (4, "near", "4"), (5, "bright-ambient,dark-target", "2,3,4")):
        path = directory / f"device-{seed}.pcap"
        run_tool(build_dir, "demo", "--frames", 2, "--seed", seed, "--scenes", scenes, "--generation", generation,
                 "--capture", path)
        captures.append(str(path))
    captures += [path for name, path, options in cases(demo, directory) if not options]
    notes = directory / "notes.txt"
    notes.write_text("not a capture\n")
    return captures + [str(notes)]


def test_the_cluster_has_three_worker_processes(client):
    pids = set(client.run(os.getpid).values())
    assert len(pids) == 3 and os.getpid() not in pids


def test_each_capture_replays_on_the_cluster_as_the_tool_replays_it(client, fleet, tool):
    result = cluster.replay(client, fleet)
    assert list(result.captures["input"]) == [os.path.abspath(p) for p in fleet]
    for path in fleet[:-1]:
        replay = result.replays[os.path.abspath(path)]
        assert replay is not None, path
        assert_same_as_the_tool(tool, os.path.abspath(path), {}, replay)
        # The same as a replay here.
        assert replay.document == tarnek.replay(os.path.abspath(path)).document
    # The file that is no capture is a row with its error, as the tool refuses it.
    notes = os.path.abspath(fleet[-1])
    assert result.replays[notes] is None
    error = result.captures.set_index("input").loc[notes, "error"]
    assert error.startswith("InputError: ") and error[len("InputError: "):] in tool("replay", notes, check=False).stderr


def test_the_merged_summary_is_the_sum_of_the_captures(client, fleet):
    result = cluster.replay(client, fleet)
    replays = [r for r in result.replays.values() if r is not None]
    for count in tarnek.replaying.COUNTS:
        assert result.totals[count] == sum(getattr(r, count) for r in replays), count
    assert result.totals["inputs"] == len(fleet) and result.totals["not_replayed"] == 1
    # The 4 devices and the demo's capture, recording and decoded capture pass.
    assert result.totals["passed"] == sum(r.passes for r in replays) == 7
    assert result.totals["failed"] == len(fleet) - 1 - 7
    assert not result.passes
    assert len(result.differences) == sum(len(r.differences) for r in replays) > 0
    assert set(result.differences["input"]) == {i for i, r in result.replays.items() if r and r.differences}
    text = result.text()
    assert text.startswith(f"replay of {len(fleet)} captures: 7 passed, {len(fleet) - 8} differed or left part out, "
                           f"1 could not be replayed; requests {result.totals['requests']}")
    assert len(text.splitlines()) == 1 + len(fleet) - 7
    # Run here, one capture after the other, the merge is the same.
    here = cluster.replay(None, fleet)
    assert here.captures.equals(result.captures) and here.totals == result.totals


def test_options_and_shipped_captures(client, fleet, tool):
    devices = fleet[:4]
    shipped = cluster.replay(client, devices, ship=True)
    assert shipped.passes
    for path in devices:
        replay = shipped.replays[path]
        assert replay.source == "standard input"
        assert {**replay.summary(), "source": ""} == {**tarnek.replay(path).summary(), "source": ""}
    altered = os.path.abspath(next(p for p in fleet if p.endswith("altered.jsonl")))
    for options in (dict(ignore=["peak_range_mm"]), dict(max_differences=1)):
        replay = cluster.replay(client, [altered], **options).replays[altered]
        assert_same_as_the_tool(tool, altered, options, replay)
        assert replay.passes if "ignore" in options else replay.stopped and len(replay.differences) == 1
    with pytest.raises(ValueError, match="no task kind 'characterize'"):
        cluster.run(client, "characterize", devices)


def count_frames(item, options):
    return {"input": item, "frames": len(tarnek.read_frames(item, warn=False, **options)), "pid": os.getpid()}


def test_another_task_kind_is_spread_like_replay(client, fleet):
    kind = cluster.TaskKind("frames", count_frames, lambda items, results: {r["input"]: r for r in results})
    devices = [os.path.abspath(p) for p in fleet[:4]]
    counted = cluster.run(client, kind, devices * 3)
    assert {path: r["frames"] for path, r in counted.items()} == {p: len(tarnek.read_frames(p)) for p in devices}
    assert all(r["pid"] != os.getpid() for r in counted.values())


# A grid of 2 x 2 x 2 x 2 x 2 cells, every axis of two values.
GRID = dict(distances=[800, 2600], reflectances=[5, 50], ambients=[1000, 5000], generations=[3, 4], crosstalk="both",
            frames=6, seed=11)


def test_a_grid_characterised_on_the_cluster_is_the_one_of_one_machine(client, tool):
    spread = cluster.characterise(client, **GRID, keep_frames=True)
    here = tarnek.characterise(**GRID, keep_frames=True)
    assert (spread.csv(), spread.range_csv(), spread.frames_csv(), spread.json()) == \
           (here.csv(), here.range_csv(), here.frames_csv(), here.json())
    assert spread.cells.equals(here.cells) and spread.max_range.equals(here.max_range)
    assert spread.frames.equals(here.frames)
    # One task per cell, and each ran on a worker: the kind's items are the grid's cells.
    axes = tarnek.characterising.grid(**GRID)
    items = [{"grid": axes, "index": i} for i in range(tarnek.characterising.cell_count(axes))]
    pids = client.gather(client.map(lambda item: os.getpid(), items, pure=False))
    assert len(items) == 32 and os.getpid() not in pids
    # Without the frames, run here one cell after the other, the merge is the same.
    bare = cluster.run(None, "characterise", items, keep_frames=False, library=None)
    assert bare.csv() == here.csv() and bare.frames is None


def test_inputs_compared_on_the_cluster_are_each_the_tools(client, fleet, demo, tool, tmp_path):
    inputs = [demo.recording, demo.capture, fleet[0], fleet[-1]]
    options = dict(set_b=["config.min_signal_events=400"], fail_if_worse="detection=1%,bias=5mm")
    result = cluster.compare(client, inputs, **options)
    names = [os.path.abspath(p) for p in inputs]
    assert list(result.inputs["input"]) == names
    for name in names[:-1]:
        c = result.comparisons[name]
        assert c.document == tarnek.compare(name, **options).document
        out = str(tmp_path / "compare.json")
        run = tool("--library", tarnek.default_library_path(), "compare", name, "--set",
                   "config.min_signal_events=400", "--fail-if-worse", "detection=1%,bias=5mm", "--json", out,
                   check=False)
        assert c.document == json.load(open(out)) and c.text == run.stdout and c.passes == (run.returncode == 0)
    # The merged tables are each input's, with the input first.
    assert len(result.rows) == sum(len(result.comparisons[n].rows) for n in names[:-1])
    assert list(result.rows.columns[:3]) == ["input", "scene", "generation"]
    assert set(result.worse["input"]) == {names[0]} and not result.passes
    assert len(result.changes) == sum(len(result.comparisons[n].changes) for n in names[:-1])
    # The file that is no recording is a row with its error, as the tool refuses it.
    assert result.comparisons[names[-1]] is None
    error = result.inputs.set_index("input").loc[names[-1], "error"]
    assert error.startswith("InputError: ")
    assert error[len("InputError: "):] in tool("compare", names[-1], check=False).stderr
    text = result.text()
    assert text.startswith("compare of 4 inputs: 2 not worse, 1 worse, 1 could not be compared")
    # Identical sides: nothing changed anywhere.
    same = cluster.compare(client, inputs[:3])
    assert same.passes and (same.inputs["changed_frames"] == 0).all() and (same.inputs["results_differ"] == 0).all()


def test_a_grid_compared_on_the_cluster_is_the_one_of_one_machine(client, tool, tmp_path):
    options = dict(set_b="config.min_signal_events=2000", fail_if_worse="detection=1%,bias=5mm", max_listed=5)
    spread = cluster.compare_grid(client, GRID, **options)
    here = tarnek.compare(grid=GRID, **options)
    assert spread.document == here.document and spread.text == here.text and spread.worse == here.worse
    assert spread.rows.equals(here.rows) and spread.changes.equals(here.changes)
    assert spread.characterisation_b.frames_csv() == here.characterisation_b.frames_csv()
    assert spread.changed_frames > 0 and not spread.passes
    # And the tool's, of the same grid and sides.
    out = str(tmp_path / "grid.json")
    run = tool("--library", tarnek.default_library_path(), "compare", "--grid", "--distances", "800,2600",
               "--reflectances", "5,50", "--ambients", "1000,5000", "-g", "3,4", "--crosstalk", "both", "--frames", 6,
               "--seed", 11, "--set", "config.min_signal_events=2000", "--fail-if-worse", "detection=1%,bias=5mm",
               "--max-listed", 5, "--json", out, check=False)
    assert spread.document == json.load(open(out)) and spread.text == run.stdout and run.returncode == 1
    # Two builds of one soname, each side's cells on its own build; run here, one task after the other.
    other = str(tmp_path / "tarnek_driver.so")
    shutil.copyfile(tarnek.default_library_path(), other)
    two = cluster.compare_grid(None, dict(GRID, generations=[3]), library_b=other)
    assert two.document == tarnek.compare(grid=dict(GRID, generations=[3]), library_b=other).document
    assert two.b["name"] == other and two.identical


@pytest.mark.parametrize("results, message", [
    (lambda results: [r for r in results if r["side"] == "a"], "both sides"),
    (lambda results: [dict(r, name="elsewhere") if i == 0 else r for i, r in enumerate(results)], "differently"),
    (lambda results: results[1:], "cells"),
])
def test_a_grid_comparison_of_cells_that_do_not_fit_is_refused(results, message):
    axes = tarnek.characterising.grid(**dict(GRID, generations=[3], crosstalk="off"))
    gate = dict(fail_if_worse=None, max_listed=20)
    items = [{"grid": axes, "index": i, "side": s, "gate": gate} for s in ("a", "b") for i in range(8)]
    options = dict(library=None, library_b=None, set_a=[], set_b=["config.max_sigma=1"], overrides_a=None,
                   overrides_b=None)
    done = [cluster.compare_grid_cell(item, options) for item in items]
    assert cluster.merge_grid_comparison(items, done).changed_frames >= 0
    with pytest.raises(ValueError, match=message):
        cluster.merge_grid_comparison(items, results(done))
