"""Frames of every input the tool reads, through the tool's own readers: the same frames from a recording,
its capture and the capture's decoded lines, equal to what `tarnek decode`, `tarnek process` and `tarnek
report` make of them; single requests and datagrams; the field-data rules (a damaged or cut part named,
the rest read); chunks, selections and joins."""
import json
import os
import re
import shutil
import warnings

import numpy as np
import pytest

import tarnek
from conftest import SOURCE_DIR, same_record, write_lines
from tarnek import records

FIXTURES = os.path.join(SOURCE_DIR, "tests", "tools", "fixtures")


@pytest.fixture(scope="module")
def read(demo):
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # a whole demo run leaves nothing out
        return {kind: tarnek.read_frames(path) for kind, path in
                (("recording", demo.recording), ("capture", demo.capture), ("decoded", demo.decoded))}


def frame_lines(demo):
    return [line for line in demo.lines if line.get("label") == "frame"]


def test_a_recording_its_capture_and_its_decoded_lines_give_the_same_frames(read, demo):
    recording, capture, decoded = read["recording"], read["capture"], read["decoded"]
    # Every scene and generation of the demo, 3 frames each.
    assert len(recording) == len(frame_lines(demo)) // 2 == 3 * 3 * 5
    for other in (capture, decoded):
        for name in ("histograms", "config", "dmax_calibration", "dmax_config", "xtalk", "results"):
            assert getattr(other, name).tobytes() == getattr(recording, name).tobytes(), name
        assert (other.reply_status == 0).all() and other.results_known.all()
    assert capture.other_requests == decoded.other_requests == 4  # calibration, DMAX and dual reflectance
    assert np.array_equal(capture.capture_frame, decoded.capture_frame)
    assert np.array_equal(capture.time, decoded.time) and not np.isnan(capture.time).any()
    assert np.isnan(recording.time).all() and (recording.capture_frame == 0).all()


def test_a_packed_recording_gives_the_frames_of_its_json_lines(read, demo, tool, tmp_path):
    # The same demo run recorded in the packed format: every record, scene and truth as in JSON lines.
    packed = str(tmp_path / "run.tkr")
    tool("demo", "--frames", 3, "--record", packed)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        frames = tarnek.read_frames(packed)
    recording = read["recording"]
    assert len(frames) == len(recording)
    for name in ("histograms", "config", "dmax_calibration", "dmax_config", "xtalk", "results", "truth"):
        assert getattr(frames, name).tobytes() == getattr(recording, name).tobytes(), name
    for name in ("scene", "scene_frame", "truth_known", "reply_status"):
        assert list(getattr(frames, name)) == list(getattr(recording, name)), name


def test_frames_are_the_datagrams_that_the_tool_decodes(read, demo):
    capture = read["capture"]
    lines = [json.loads(line) for line in open(demo.decoded)]
    requests = {line["frame"]: line for line in lines if line["kind"] == "request"
                and line["datagram"]["ipp_header"]["process_no"] == 1}
    replies = {line["request_frame"]: line for line in lines if line["kind"] == "reply" and "request_frame" in line}
    assert sorted(requests) == capture.capture_frame.tolist()
    for i, frame in enumerate(capture.capture_frame.tolist()):
        arguments = requests[frame]["datagram"]["arguments"]
        for name, dtype in tarnek.inputs.RECORDS:
            field = "histogram" if name == "histograms" else name
            assert same_record(getattr(capture, name)[i], arguments[field], f"frame {frame} {field}")
        assert same_record(capture.results[i], replies[frame]["datagram"]["outputs"]["results"], f"reply {frame}")
        assert capture.time[i] == pytest.approx(float(requests[frame]["time"]), abs=1e-6)


def test_a_recording_brings_its_scenes_and_truth(read, demo):
    recording = read["recording"]
    requests = [line for line in frame_lines(demo) if line["direction"] == "request"]
    assert recording.scene.tolist() == [line["scene"] for line in requests]
    assert recording.scene_frame.tolist() == [line["frame"] for line in requests]
    assert recording.truth_known.all()
    for i, line in enumerate(requests):
        assert recording.truth_of(i) == [(t["distance_mm"], t["reflectance"], t["phase"]) for t in line["truth"]]
    table = recording.dataframe()
    assert list(table.columns[:5]) == ["frame", "scene", "truth", "generation", "scene_frame"]
    assert table.loc[table["scene"] == "no-target", "truth"].map(len).eq(0).all()


def test_offline_processing_equals_the_tools_process_of_the_capture(read, demo, tool):
    capture = read["capture"]
    offline = capture.process(threads=3)
    lines = [json.loads(line) for line in tool("process", demo.capture).stdout.splitlines()]
    hist = [line for line in lines if line["process"] == 1]
    assert [line["frame"] for line in hist] == capture.capture_frame.tolist()
    for i, line in enumerate(hist):
        assert line["status"] == offline.status[i]
        assert same_record(offline.results[i], line["outputs"]["results"], f"frame {line['frame']}")
    # The service in the demo and the offline call agree, as the report says.
    assert capture.agrees(offline).all()


def report_summary(html):
    """The rows of the report's summary per generation: the first number of each cell ("8 (53 %)" is 8),
    "—" as None."""
    table = re.search(r'<table class="summary">(.*?)</table>', html, re.S).group(1)
    rows = []
    for row in re.findall(r"<tr>(.*?)</tr>", table, re.S)[1:]:
        cells = re.findall(r"<td[^>]*>(.*?)</td>", row)
        rows.append([None if c == "\u2014" else float(c.split()[0]) for c in cells])
    return rows


def test_the_summary_is_the_reports(read, demo, tool, tmp_path):
    page = tmp_path / "run.html"
    tool("report", demo.recording, "-o", page)
    summary = read["recording"].summary()
    assert summary.frames == len(read["recording"]) and summary.mismatches == 0 and summary.error_replies == 0
    ours = summary.generations
    expected = report_summary(page.read_text())
    assert len(ours) == len(expected)
    for row, cells in zip(ours.itertuples(), expected):
        assert [row.generation, row.frames, row.true_targets, row.detected, row.missed, row.biased_misses,
                row.false_targets] == cells[:7]
        assert round(row.mean_error_mm, 1) == cells[7] and row.max_error_mm == pytest.approx(cells[8], abs=0.05)
        assert row.bias_mm == pytest.approx(cells[9], abs=0.05) and row.spread_mm == pytest.approx(cells[10], abs=0.05)
    assert set(summary.scenes["scene"]) == set(read["recording"].scene)


def test_a_changed_setting_shows_in_the_summary(read):
    recording = read["recording"]
    config = recording.config.copy()
    config["min_signal_events"] = 60000  # no pulse is strong enough
    offline = tarnek.process(recording, config=config)
    assert not recording.agrees(offline).all()
    assert offline.summary().generations["detected"].sum() < recording.summary().generations["detected"].sum()


def cut_capture(demo, tmp_path):
    data = open(demo.capture, "rb").read()
    path = tmp_path / "cut.pcap"
    path.write_bytes(data[:len(data) * 2 // 3 - 7])
    return str(path)


def damaged_recording(demo, tmp_path):
    lines = [json.dumps(line) for line in demo.lines]
    index = next(i for i, line in enumerate(demo.lines) if line.get("label") == "frame")
    lines[index + 2] = lines[index + 2][:40]  # the next frame's request, cut in the middle
    path = tmp_path / "damaged.jsonl"
    path.write_text("\n".join(lines) + "\n")
    return str(path), index + 3


def recording_without_a_reply(demo, tmp_path):
    lines = list(demo.lines)
    index = next(i for i, line in enumerate(lines) if line.get("label") == "frame" and line["direction"] == "reply")
    return write_lines(tmp_path / "unanswered.jsonl", lines[:index] + lines[index + 1:])


def test_a_damaged_line_costs_that_line_alone(demo, tmp_path):
    path, line = damaged_recording(demo, tmp_path)
    with pytest.warns(tarnek.InputWarning, match=f"line {line}: malformed JSON"):
        frames = tarnek.read_frames(path)
    assert len(frames) == len(frame_lines(demo)) // 2 - 1
    assert f"damaged.jsonl line {line}" in frames.unread
    assert "1 reply without a request" in frames.left_out


def test_a_cut_capture_gives_every_frame_before_the_cut(demo, read, tmp_path):
    path = cut_capture(demo, tmp_path)
    with pytest.warns(tarnek.InputWarning, match="truncated dump file"):
        frames = tarnek.read_frames(path)
    whole = read["capture"]
    assert 0 < len(frames) < len(whole)
    assert frames.histograms.tobytes() == whole.histograms[:len(frames)].tobytes()
    assert "cut.pcap" in frames.unread


def test_a_request_without_its_reply_is_named_left_out(demo, tmp_path):
    with pytest.warns(tarnek.InputWarning, match="1 request without a reply"):
        frames = tarnek.read_frames(recording_without_a_reply(demo, tmp_path))
    assert len(frames) == len(frame_lines(demo)) // 2 - 1
    assert frames.left_out == "1 request without a reply"
    assert tarnek.read_frames(recording_without_a_reply(demo, tmp_path), warn=False).problems == [frames.left_out]


def test_a_reply_that_reports_an_error_is_a_frame_without_results(demo, tmp_path):
    lines = list(demo.lines)
    reply = next(i for i, line in enumerate(lines) if line.get("label") == "frame" and line["direction"] == "reply")
    datagram = bytearray.fromhex(lines[reply]["bytes"])
    datagram[18:20] = (252).to_bytes(2, "little")  # the status of a call that returned -4
    lines[reply] = dict(lines[reply], bytes=datagram.hex())
    lines[reply].pop("datagram")
    frames = tarnek.read_frames(write_lines(tmp_path / "error.jsonl", lines))
    assert frames.reply_status[0] == 252 and not frames.results_known[0]
    assert frames.results_known[1:].all()
    table = frames.dataframe()
    assert table.loc[table["frame"] == 0, "target"].isna().all()
    assert not frames.agrees()[0] and frames.agrees()[1:].all()


@pytest.mark.parametrize("content,error,message", [
    ("a text of no kind\n", tarnek.InputError, "malformed JSON"),
    ('{"summary": 1}\n', tarnek.InputError, "the request names no process"),
    ('{"process": 2, "arguments": {}}\n', tarnek.InputError, "only process-1 requests carry a histogram"),
    (None, FileNotFoundError, "no such file"),
])
def test_an_input_of_no_kind_the_tool_reads_is_refused(tmp_path, content, error, message):
    path = tmp_path / "input"
    if content is not None:
        path.write_text(content)
    with pytest.raises(error, match=message):
        tarnek.read_frames(path)


def test_a_reply_datagram_alone_is_refused(tmp_path):
    with pytest.raises(tarnek.InputError, match="holds a reply datagram"):
        tarnek.read_frames(os.path.join(FIXTURES, "hist_process_reply.hex"))
    with pytest.raises(tarnek.InputError, match="request for process 3"):
        tarnek.read_frames(os.path.join(FIXTURES, "ambient_dmax_request.hex"))


def single_documents(tool, tmp_path):
    """Request documents and datagrams as the tool writes them, each with what `tarnek process` reads."""
    template = tmp_path / "template.json"
    template.write_text(tool("process", "--template", "1").stdout)
    request = tmp_path / "request.json"
    request.write_text(tool("scene", "--target", "1500:50", "--target", "4000:80", "--as", "request").stdout)
    histogram = tmp_path / "histogram.json"
    histogram.write_text(tool("scene", "--target", "900:30", "--as", "histogram").stdout)
    raw = tmp_path / "request.bin"
    raw.write_bytes(bytes.fromhex(open(os.path.join(FIXTURES, "hist_process_request.hex")).read()))
    return [(template, False), (request, True), (histogram, True), (raw, False),
            (os.path.join(FIXTURES, "hist_process_request.hex"), False)]


def test_a_request_or_a_datagram_is_one_frame_without_a_reply(tool, tmp_path):
    for path, truth in single_documents(tool, tmp_path):
        frames = tarnek.read_frames(path)
        assert len(frames) == 1 and not frames.has_replies and frames.truth_known[0] == truth, path
        offline = frames.process()
        if str(path).endswith("histogram.json"):
            continue  # `tarnek process` reads requests; a histogram is ranged as `plot histogram` ranges it
        decoded = tool("decode", path).stdout if str(path).endswith((".bin", ".hex")) else open(path).read()
        request_file = tmp_path / "as_request.json"
        request_file.write_text(decoded)
        result = json.loads(tool("process", request_file, "--format", "json").stdout)
        assert result["status"] == offline.status[0]
        assert same_record(offline.results[0], result["outputs"]["results"], str(path))
        with pytest.raises(ValueError, match="no frame carries a reply"):
            frames.dataframe()


def test_a_histogram_document_is_ranged_in_the_generation_asked_for(tool, tmp_path):
    path = tmp_path / "histogram.json"
    path.write_text(tool("scene", "--target", "900:30", "--as", "histogram").stdout)
    assert tarnek.read_frames(path, generation=2).config["algo_generation"][0] == 2
    assert tarnek.read_frames(path).config["algo_generation"][0] == 3
    with pytest.raises(ValueError, match="generation"):
        tarnek.read_frames(path, generation=5)


def test_chunks_are_the_whole_read_in_pieces(demo, read):
    chunks = list(tarnek.iter_frames(demo.capture, chunk=7))
    assert [len(c) for c in chunks[:-1]] == [7] * (len(chunks) - 1) and len(chunks[-1]) <= 7
    whole = tarnek.concat(chunks)
    assert whole.histograms.tobytes() == read["capture"].histograms.tobytes()
    assert np.array_equal(whole.frame, np.arange(len(whole)))
    assert chunks[-1].other_requests == 4


def test_selections_and_joins_keep_each_frames_truth(read):
    recording = read["recording"]
    two = recording[recording.scene == "two-targets"]
    assert (two.scene == "two-targets").all() and len(two) == 9
    assert all(len(two.truth_of(i)) == 2 for i in range(len(two)))
    joined = tarnek.concat([recording[:5], recording[5:]])
    assert joined.truth.tobytes() == recording.truth.tobytes()
    assert recording[3].truth_of(0) == recording.truth_of(3)
    assert tarnek.process(two).results.tobytes() == tarnek.process(recording).results[recording.scene ==
                                                                                        "two-targets"].tobytes()


def test_a_pipe_or_a_copy_reads_the_same(demo, read, tmp_path):
    copy = tmp_path / "copy.pcap"
    shutil.copy(demo.capture, copy)
    assert tarnek.read_frames(copy).results.tobytes() == read["capture"].results.tobytes()
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    import threading

    writer = threading.Thread(target=lambda: open(fifo, "wb").write(open(demo.capture, "rb").read()))
    writer.start()
    frames = tarnek.read_frames(fifo)
    writer.join()
    assert frames.results.tobytes() == read["capture"].results.tobytes()


def test_frames_of_records_are_checked(read):
    recording = read["recording"]
    with pytest.raises(TypeError, match="expected records of tarnek.records.post_process_config"):
        tarnek.Frames(recording.histograms, recording.dmax_config, recording.dmax_calibration,
                      recording.dmax_config, recording.xtalk)
    with pytest.raises(ValueError, match="2 records for 45 frames"):
        tarnek.Frames(recording.histograms, recording.config[:2], recording.dmax_calibration,
                      recording.dmax_config, recording.xtalk)
    one = tarnek.Frames(recording.histograms, recording.config[0], records.zeros("dmax_calibration_data"),
                        recording.dmax_config[0], recording.xtalk[0])
    assert len(one.config) == len(recording)
