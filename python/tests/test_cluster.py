"""Replay of many captures over Dask's distributed scheduler, on a local cluster of three worker
processes: each capture's replay equal to `tarnek replay` of the same build on it, the merged summary the
sum of them, a capture that cannot be replayed a row of its own, captures shipped as bytes, and a task
kind of another module spread like replay."""
import logging
import os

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
