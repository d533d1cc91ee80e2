"""The replay cases of the tests, shared by the replay and the cluster tests: captures that pass, differ,
lack replies, are cut or damaged, with the options of both replays; and the check of a replay from Python
against `tarnek replay` of the same build."""
import json

from conftest import write_lines
from tarnek import records

# The first target's range in a histogram-processing reply, whose results stand at offset 40.
FIRST_RANGE = 40 + records.range_results.fields["entries"][1] + records.range_data.fields["peak_range_mm"][1]


def altered_reply(lines, index, offset=FIRST_RANGE):
    """The recording with the reply at `index` changed at a byte of its results (the first target's range)."""
    lines = [dict(line) for line in lines]
    datagram = bytearray.fromhex(lines[index]["bytes"])
    datagram[offset] ^= 0x5A
    lines[index]["bytes"] = datagram.hex()
    lines[index].pop("datagram", None)
    return lines


def replies_of(lines, process=1):
    return [i for i, line in enumerate(lines) if line["direction"] == "reply"
            and line["datagram"]["ipp_header"]["process_no"] == process]


def cases(demo, tmp_path):
    """(name, input, options) of every case, written into tmp_path."""
    lines = demo.lines
    replies = replies_of(lines)
    twice = altered_reply(altered_reply(lines, replies[0]), replies[5])
    capture = open(demo.capture, "rb").read()
    cut = tmp_path / "cut.pcap"
    cut.write_bytes(capture[:len(capture) // 2 + 11])
    damaged = [json.dumps(line) for line in lines]
    damaged[replies[2] - 1] = damaged[replies[2] - 1][:50]
    (tmp_path / "damaged.jsonl").write_text("\n".join(damaged) + "\n")
    unanswered = [line for i, line in enumerate(lines) if i != replies[1]]
    questions = [line for line in lines if line["direction"] == "request"]
    return [
        ("capture", demo.capture, {}),
        ("recording", demo.recording, {}),
        ("decoded", demo.decoded, {}),
        ("altered", write_lines(tmp_path / "altered.jsonl", twice), {}),
        ("altered, ignored", write_lines(tmp_path / "altered.jsonl", twice), {"ignore": ["peak_range_mm"]}),
        ("altered, limited", write_lines(tmp_path / "altered.jsonl", twice), {"max_differences": 1}),
        ("unanswered", write_lines(tmp_path / "unanswered.jsonl", unanswered), {}),
        ("cut", str(cut), {}),
        ("damaged", str(tmp_path / "damaged.jsonl"), {}),
        ("nothing compared", write_lines(tmp_path / "questions.jsonl", questions), {}),
    ]


def tool_arguments(options):
    arguments = []
    if options.get("ignore"):
        arguments += ["--ignore", ",".join(options["ignore"])]
    if options.get("max_differences"):
        arguments += ["--max-differences", str(options["max_differences"])]
    return arguments


def assert_same_as_the_tool(tool, path, options, result):
    ran = tool("replay", path, *tool_arguments(options), check=False)
    if not result.compared_anything:
        assert ran.returncode == 2 and ran.stdout == ""
        assert ran.stderr == f"tarnek: error: {result.nothing_compared}\n"
        return
    assert ran.returncode == (0 if result.passes else 1), ran.stderr
    assert ran.stdout == result.text
