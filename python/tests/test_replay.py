"""Replay from Python against `tarnek replay` of the same build on the same inputs: the same summary and
differences, its text byte for byte, its exit status by passes and compared_anything, for captures that
pass, differ, lack replies, are cut or damaged, with the options of both; captures as bytes; the replay's
own capture; and what it refuses."""
import os

import pytest

import tarnek
from conftest import write_lines
from replay_cases import altered_reply, assert_same_as_the_tool, cases, replies_of


def test_every_case_replays_as_the_tool_replays_it(demo, tool, tmp_path):
    seen = {}
    for name, path, options in cases(demo, tmp_path):
        result = tarnek.replay(path, **options)
        assert_same_as_the_tool(tool, path, options, result)
        seen[name] = result
    # And the cases are what they say.
    assert seen["capture"].passes and seen["recording"].passes and seen["decoded"].passes
    assert seen["capture"].requests == seen["capture"].identical == 3 * 3 * 5 + 4
    altered = seen["altered"]
    assert altered.differing == 2 and not altered.passes
    assert {(d.record, d.field) for d in altered.differences} == {("results", "entries[0].peak_range_mm")}
    assert all(d.captured != d.replayed and d.request_frame and d.reply_frame for d in altered.differences)
    assert seen["altered, ignored"].passes
    assert seen["altered, limited"].stopped and len(seen["altered, limited"].differences) == 1
    assert seen["unanswered"].unanswered == 1
    assert seen["cut"].cut and seen["cut"].requests < seen["capture"].requests
    # The damaged line held a request, whose reply is then left without one.
    damaged = seen["damaged"]
    assert damaged.damaged_lines == 1 and damaged.replies_without_request == 1 and damaged.left_out == 2
    assert not seen["nothing compared"].compared_anything


def test_a_capture_given_as_bytes_replays_as_the_file(demo):
    by_path = tarnek.replay(demo.capture)
    by_bytes = tarnek.replay(open(demo.capture, "rb").read())
    assert by_bytes.source == "standard input"
    assert {**by_bytes.summary(), "source": ""} == {**by_path.summary(), "source": ""}


def test_the_differences_as_a_dataframe(demo, tmp_path):
    lines = altered_reply(demo.lines, replies_of(demo.lines)[3])
    result = tarnek.replay(write_lines(tmp_path / "altered.jsonl", lines))
    table = result.dataframe()
    assert len(table) == 1 and table["field"].iloc[0] == "entries[0].peak_range_mm"
    assert tarnek.replay(demo.capture).dataframe().empty


def test_the_replays_own_capture_is_a_capture_of_the_same_replies(demo, tmp_path):
    out = tmp_path / "replayed.pcap"
    log = tmp_path / "service.log"
    tarnek.replay(demo.capture, capture_out=out, service_log=log)
    again = tarnek.read_frames(out)
    original = tarnek.read_frames(demo.capture)
    assert again.results.tobytes() == original.results.tobytes()
    assert tarnek.replay(out).passes
    assert log.read_text() != ""


@pytest.mark.parametrize("arguments,error,message", [
    (dict(ignore=["bogus_field"]), ValueError, "no reply has a field, record or path 'bogus_field'"),
    (dict(ignore=["a,b"]), ValueError, "is not one field name"),
    (dict(max_differences=-1), ValueError, "max_differences"),
    (dict(library="no/such/tarnek_driver.so"), FileNotFoundError, "no tarnek_driver.so at"),
])
def test_what_replay_refuses(demo, arguments, error, message):
    with pytest.raises(error, match=message):
        tarnek.replay(demo.capture, **arguments)


def test_inputs_and_libraries_that_cannot_be_replayed(demo, build_dir, tmp_path):
    text = tmp_path / "notes.txt"
    text.write_text("not a capture\n")
    with pytest.raises(tarnek.InputError, match="not a capture .pcap or pcapng. nor a recording"):
        tarnek.replay(text)
    with pytest.raises(FileNotFoundError):
        tarnek.replay(tmp_path / "missing.pcap")
    with pytest.raises(OSError, match="cannot load"):
        tarnek.replay(demo.capture, library=os.path.join(build_dir, "CMakeCache.txt"))
    with pytest.raises(OSError, match="does not export tarnek_daemon_init"):
        tarnek.replay(demo.capture, library=os.path.join(build_dir, "python", "tests", "standin", "tarnek_driver.so"))
