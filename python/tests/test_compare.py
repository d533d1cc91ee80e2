"""tarnek.compare against `tarnek compare --json` of the same build on the same input: its document, its
text and its exit status, case by case (overrides on either side as words or a dict, a gate passed and
failed, the changed frames listed at most, two builds); identical sides; Frames compared as their
recording; the rows and changed frames as DataFrames; and what it refuses as the tool refuses it."""
import json
import os
import shutil

import pytest

import tarnek

# (name, tarnek.compare's keywords, the tool's options for the same)
CASES = [
    ("max-sigma", dict(set_b=["config.max_sigma=120"]), ["--set", "config.max_sigma=120"]),
    ("both-sides", dict(set_a=["config.max_sigma=120"], set_b="config.min_signal_events=400"),
     ["--set-a", "config.max_sigma=120", "--set", "config.min_signal_events=400"]),
    ("dict", dict(overrides_b={"config": {"min_signal_events": 400}}), ["--set", "config.min_signal_events=400"]),
    ("gate-fails", dict(set_b=["config.min_signal_events=400"], fail_if_worse="detection=1%,bias=5mm"),
     ["--set", "config.min_signal_events=400", "--fail-if-worse", "detection=1%,bias=5mm"]),
    ("gate-passes", dict(set_b=["config.min_signal_events=400"], fail_if_worse="detection=50%,bias=200mm,spread=9999"),
     ["--set", "config.min_signal_events=400", "--fail-if-worse", "detection=50%,bias=200mm,spread=9999"]),
    ("changed-gate", dict(set_b=["config.max_sigma=1"], fail_if_worse="detection=100%,changed=0", max_listed=1),
     ["--set", "config.max_sigma=1", "--fail-if-worse", "detection=100%,changed=0", "--max-listed", "1"]),
    ("same", dict(), []),
]


def by_tool(tool, source, options, directory, library=None, check=(0, 1)):
    out = os.path.join(directory, "compare.json")
    libraries = ["--library", library] if library else []
    run = tool("--library", tarnek.default_library_path(), "compare", source, *libraries, *options, "--json", out,
               check=False)
    assert run.returncode in check, run.stderr
    with open(out) as f:
        return json.load(f), run


@pytest.mark.parametrize("name, keywords, options", CASES, ids=[c[0] for c in CASES])
@pytest.mark.parametrize("input_name", ["recording", "capture"])
def test_each_case_is_the_tools(demo, tool, tmp_path, name, keywords, options, input_name):
    source = getattr(demo, input_name)
    ours = tarnek.compare(source, **keywords)
    document, run = by_tool(tool, source, options, str(tmp_path))
    assert ours.document == document
    assert ours.text == run.stdout
    assert ours.passes == (run.returncode == 0)
    assert ours.gated == ("fail_if_worse" in keywords)
    if name == "same":
        assert ours.identical and ours.changed_frames == 0 and (ours.rows.filter(like="change_") == 0).all().all()
    if name == "gate-fails" and input_name == "recording":  # a capture has no truth to score
        assert ours.worse and all(line in run.stdout for line in ours.worse)


def test_the_rows_hold_both_sides_and_the_change(demo):
    c = tarnek.compare(demo.recording, set_b=["config.min_signal_events=400"], max_listed=1000)
    assert len(c.rows) == len(c.document["rows"])
    for row, written in zip(c.rows.itertuples(), c.document["rows"]):
        assert (row.scene, row.generation) == (written["scene"], written["generation"])
        assert row.a_detection == written["a"]["detection"] and row.b_bias_mm == written["b"]["bias_mm"]
        assert row.change_detection == written["b"]["detection"] - written["a"]["detection"]
    assert len(c.changes) == c.changed_frames > 0
    assert set(c.changes.columns) == {"frame", "origin", "scene", "generation", "a", "b"}
    worse = c.rows[c.rows["change_detection"] < 0]
    assert set(worse["scene"]) == {"dark-target"}


def test_frames_compare_as_their_recording(demo):
    frames = tarnek.read_frames(demo.recording)
    ours = tarnek.compare(frames, set_b=["config.min_signal_events=400"])
    path = tarnek.compare(demo.recording, set_b=["config.min_signal_events=400"])
    assert ours.document["rows"] == path.document["rows"]
    assert ours.changed_frames == path.changed_frames and ours.results_differ == path.results_differ
    assert list(ours.changes["frame"]) == list(path.changes["frame"])
    # A scene synthesised here, with its truth, through a stricter sigma limit.
    scene = tarnek.scene([(1500, 50)], frames=8, ambient=5000, name="far")
    c = tarnek.compare(scene, set_b=["config.max_sigma=1"])
    assert list(c.rows["scene"]) == ["far"] and c.rows["a_true_targets"].tolist() == [8]
    assert c.input == "far"


def test_two_builds_are_named_and_loaded_each(demo, tool, tmp_path):
    other = str(tmp_path / "tarnek_driver.so")
    shutil.copyfile(tarnek.default_library_path(), other)
    ours = tarnek.compare(demo.recording, library_b=other)
    out = str(tmp_path / "two.json")
    run = tool("compare", demo.recording, "--library", tarnek.default_library_path(), "--library", other, "--json",
               out)
    assert ours.document == json.load(open(out)) and ours.text == run.stdout
    assert ours.a["name"] == tarnek.default_library_path() and ours.b["name"] == other
    assert ours.identical


@pytest.mark.parametrize("keywords, error, message", [
    (dict(set_b=["config.max_sigma"]), ValueError, "RECORD.FIELD=VALUE"),
    (dict(set_b=["config.no_such_field=1"]), ValueError, "no_such_field"),
    (dict(fail_if_worse="detection=lots"), ValueError, "detection"),
    (dict(overrides_b=[1, 2]), TypeError, "overrides"),
    (dict(max_listed=-1), ValueError, "max_listed"),
])
def test_what_the_tool_refuses_is_refused(demo, keywords, error, message):
    with pytest.raises(error, match=message):
        tarnek.compare(demo.recording, **keywords)


def test_a_damaged_line_costs_itself_alone(demo, tool, tmp_path):
    with open(demo.recording) as f:
        lines = f.readlines()
    damaged = tmp_path / "damaged.jsonl"
    damaged.write_text("".join(lines[:5]) + '{"broken\n' + "".join(lines[5:]))
    with pytest.warns(tarnek.InputWarning, match="line 6"):
        ours = tarnek.compare(str(damaged), set_b="config.max_sigma=120")
    assert "line 6" in ours.unread and ours.frames == tarnek.compare(demo.recording, warn=False).frames
    # The tool writes the same comparison of the rest, and exits 2 for the damaged input.
    document, run = by_tool(tool, str(damaged), ["--set", "config.max_sigma=120"], str(tmp_path), check=(2,))
    assert ours.document == document and ours.text == run.stdout and ours.unread in run.stderr


def test_inputs_without_frames_are_refused(demo, tmp_path):
    with pytest.raises(FileNotFoundError):
        tarnek.compare(str(tmp_path / "missing.jsonl"))
    notes = tmp_path / "notes.txt"
    notes.write_text("not a recording\n")
    with pytest.raises(tarnek.InputError):
        tarnek.compare(str(notes))
    with pytest.raises(tarnek.InputError, match="no histogram-processing frame"):
        tarnek.compare(tarnek.read_frames(demo.recording)[0:0])
