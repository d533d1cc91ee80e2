#!/usr/bin/env python3
"""Netlink captures end to end, through the tarnek binary and Debian's tshark.

    captures.py TARNEK DISSECTOR_LUA WORK_DIR

- a demo capture is read by Wireshark's own netlink dissector, and with tools/wireshark/tarnek.lua
  every field agrees with `tarnek decode`, frame by frame;
- the same traffic, written independently in the nlmon layout (byte-swapped pcap and pcapng, other
  netlink traffic in between), decodes to the same datagrams and replays identically;
- altered replies make replay exit 1 and name the field; --ignore and --max-differences work;
- bad captures give one error line or a count of skipped frames; a directory or a device is refused by
  name; a named pipe or standard input is read once, as a stream;
- report reads a capture as a stream of frames, process exits 1 after the last request when one failed;
- what the dissector says the service refuses is what the library answers.
"""
import base64
import json
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import threading
import xml.etree.ElementTree as ET
import zlib

from tool_checks import ToolChecks

TOOL, LUA, WORK = sys.argv[1], sys.argv[2], sys.argv[3]
checks = ToolChecks(TOOL, WORK)
check, run, path, failures = checks.check, checks.run, checks.path, checks.failures


# ---- Writing captures independently of the tool: the nlmon layout from the bytes of a recording ----

PACKET_TO_USER, PACKET_TO_KERNEL = 6, 7


def cooked(packet_type, protocol):
    return struct.pack(">HHH8sH", packet_type, 824, 0, b"\0" * 8, protocol)


def route_message(sequence):
    # An RTM_NEWLINK-shaped message of NETLINK_ROUTE: other netlink traffic that a capture also holds.
    body = struct.pack("<BBHiII", 0, 0, 1, 2, 0x1003, 0)
    return struct.pack("<IHHII", 16 + len(body), 16, 0, sequence, 0) + body


def frames_of_recording(recording, with_other_traffic):
    """(time, frame bytes) of every datagram of a recording, other netlink traffic between them."""
    frames = []
    t = 1700000000.0
    for i, line in enumerate(recording):
        packet_type = PACKET_TO_USER if line["direction"] == "request" else PACKET_TO_KERNEL
        if with_other_traffic and i % 3 == 1:
            frames.append((t, cooked(PACKET_TO_USER, 0) + route_message(i)))
            t += 0.0001
        frames.append((t, cooked(packet_type, 38) + bytes.fromhex(line["bytes"])))
        t += 0.001
    return frames


def write_pcap(name, frames, big_endian=True, snap=262144):
    """frames: (time, bytes) or (time, bytes, length on the wire) for a frame cut short."""
    e = ">" if big_endian else "<"
    out = [struct.pack(e + "IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, snap, 253)]
    for t, frame, *wire in frames:
        seconds = int(t)
        micro = int(round((t - seconds) * 1e6))
        out.append(struct.pack(e + "IIII", seconds, micro, len(frame), wire[0] if wire else len(frame)) + frame)
    with open(path(name), "wb") as f:
        f.write(b"".join(out))
    return path(name)


def write_pcapng(name, frames):
    def block(kind, body):
        length = 12 + len(body)
        return struct.pack("<II", kind, length) + body + struct.pack("<I", length)

    out = [block(0x0A0D0D0A, struct.pack("<IHHq", 0x1A2B3C4D, 1, 0, -1)),
           block(1, struct.pack("<HHI", 253, 0, 262144))]
    for t, frame in frames:
        stamp = int(round(t * 1e6))
        padded = frame + b"\0" * (-len(frame) % 4)
        out.append(block(6, struct.pack("<IIIII", 0, stamp >> 32, stamp & 0xFFFFFFFF, len(frame), len(frame)) + padded))
    with open(path(name), "wb") as f:
        f.write(b"".join(out))
    return path(name)


def read_lines(text):
    return [json.loads(line) for line in text.splitlines() if line.strip()]


# ---- tshark ----

def tshark_packets(capture, dissector):
    tshark = shutil.which("tshark")
    if not tshark:
        sys.exit("tshark is not installed: run scripts/install-deps.sh tools")
    args = [tshark, "-n", "-r", capture, "-T", "pdml"]
    if dissector:
        args += ["-X", "lua_script:" + LUA]
    result = subprocess.run(args, capture_output=True, text=True)
    if result.returncode != 0 or "Lua: Error" in result.stderr:
        sys.exit(f"tshark failed ({result.returncode}): {result.stderr}")
    packets = {}

    def walk(element, fields, in_expert):
        for child in element:
            name = child.get("name", "")
            children = [c for c in child if c.tag == "field"]
            fields.append({"name": name, "show": child.get("show"), "value": child.get("value"),
                           "showname": child.get("showname", ""), "leaf": not children, "expert": in_expert})
            walk(child, fields, in_expert or name == "_ws.expert")

    for packet in ET.fromstring(result.stdout).iter("packet"):
        fields = []
        walk(packet, fields, False)
        number = next(int(f["show"]) for f in fields if f["name"] == "num")
        packets[number] = fields
    return packets


def leaves(fields, prefix="tarnek."):
    return [f for f in fields if f["leaf"] and not f["expert"] and f["name"].startswith(prefix) and
            f["name"] not in ("tarnek.direction", "tarnek.function", "tarnek.refusal")]


def experts(fields):
    return [f["name"] for f in fields if f["expert"] and f["name"].startswith("tarnek.")]


def flatten_record(record, out):
    for name, value in record.items():
        items = value if isinstance(value, list) else [value]
        for item in items:
            if isinstance(item, dict):
                flatten_record(item, out)
            else:
                out.append(("." + name, item))


# Fields of range data that generation 2 does not write (its low and high ranges come from the unwritten
# phase bounds); the dissector shows them, the results' DMAX values and entries past entry_count as
# tarnek.unused.
GEN2_UNWRITTEN = {"start_bin", "first_above_bin", "peak_bin", "last_above_bin", "end_bin", "above_bin_count",
                  "low_phase", "high_phase", "low_range_mm", "high_range_mm"}
UNUSED = ("tarnek.unused", None)


def flatten_results(results, generation, out):
    def entry(e):
        for name, value in e.items():
            if generation == 2 and name in GEN2_UNWRITTEN:
                out.append(UNUSED)
            else:
                flatten_record({name: value}, out)

    for name, value in results.items():
        if name == "ambient_dmax" and generation == 2:
            out.extend([UNUSED] * len(value))
        elif name == "entries":
            for i, e in enumerate(value):
                if i < results["entry_count"]:
                    entry(e)
                else:
                    out.append(UNUSED)
        elif name == "xtalk_monitor":
            entry(value)
        else:
            flatten_record({name: value}, out)


def expected_leaves(d, generation=None):
    """The dissector's fields of a decoded datagram, in its order: (name or .suffix, value); the value
    None for an unused element, which is matched by name. `generation`: that of the reply's request."""
    out = []
    netlink = d["netlink"]
    if netlink["nlmsg_len"] > d["length"] or netlink["nlmsg_len"] < 16:
        out += [("tarnek.netlink." + k, v) for k, v in netlink.items()]
    out += [("tarnek." + k, v) for k, v in d["ipp_header"].items()]
    if d["direction"] == "reply":
        if "slot_area" in d:
            out.append(("tarnek.slot_area", d["slot_area"]))
        for name, value in d.get("outputs", {}).items():
            if name == "results" and d["ipp_header"]["process_no"] == 1:
                flatten_results(value, generation, out)
            elif isinstance(value, dict):
                flatten_record(value, out)
            else:
                out.append(("tarnek." + name, value))
    else:
        for slot in d.get("slots", []):
            if "offset" in slot:
                out.append(("tarnek.slot.offset", slot["offset"]))
            else:
                out += [("tarnek." + slot["argument"], slot["value"]), ("tarnek.slot.unread", slot["unread"])]
        for slot in d.get("slots", []):
            if "offset" in slot:
                flatten_record(d["arguments"][slot["argument"]], out)
    out += [("tarnek.unnamed", run["hex"]) for run in d["unnamed_bytes"]]
    return out


def same_field(expected, got):
    name, value = expected
    if not (got["name"] == name or (name.startswith(".") and got["name"].endswith(name))):
        return False
    if value is None:
        return True
    if isinstance(value, str):
        return got["value"] == value
    return got["show"] is not None and int(got["show"]) == value


def generation_of(line, decoded):
    """The algo_generation of the request that a decoded reply answers, or None."""
    request = decoded.get(line.get("request_frame"), {}).get("datagram", {})
    return request.get("arguments", {}).get("config", {}).get("algo_generation")


def compare_with_decode(frame, line, fields, generation=None):
    where = f"frame {frame}"
    if "decode_error" in line:
        return check(experts(fields), f"{where}: decode fails ({line['decode_error']}) but the dissector notes nothing")
    d = line["datagram"]
    generated = {f["name"]: f["show"] for f in fields if f["name"] in ("tarnek.direction", "tarnek.function")}
    check(generated.get("tarnek.direction") == d["direction"], f"{where}: direction {generated.get('tarnek.direction')}")
    if "function" in d:
        check(generated.get("tarnek.function") == d["function"], f"{where}: function {generated.get('tarnek.function')}")
    status = [f for f in fields if f["name"] == "tarnek.status"]
    if d["direction"] == "reply" and status:
        check(d["status"] in status[0]["showname"], f"{where}: status shown as {status[0]['showname']}, decode {d['status']}")
    expected = expected_leaves(d, generation)
    got = leaves(fields)
    if not check(len(expected) == len(got), f"{where}: {len(got)} dissector fields, decode has {len(expected)}"):
        return
    for i, (e, g) in enumerate(zip(expected, got)):
        if not check(same_field(e, g), f"{where}: field {i}: decode {e}, dissector {g['name']} = {g['show']} {g['value']}"):
            return


# ---- The tests ----

def demo_capture():
    run(["demo", "--scenes", "near,two-targets", "--frames", "2", "--generation", "2,3",
         "--capture", path("demo.pcap"), "--record", path("demo.jsonl")])
    with open(path("demo.jsonl")) as f:
        recording = read_lines(f.read())
    result = run(["decode", path("demo.pcap")])
    decoded = read_lines(result.stdout)
    with open(path("demo.decoded.jsonl"), "w") as f:
        f.write(result.stdout)
    check(run(["decode", path("demo.decoded.jsonl")]).stdout == result.stdout,
          "decode of decode's own lines does not give them back")
    check(len(decoded) == len(recording), f"decode gives {len(decoded)} datagrams, the demo recorded {len(recording)}")
    for mine, recorded in zip(decoded, recording):
        check(mine["bytes"] == recorded["bytes"] and mine["direction"] == recorded["direction"],
              f"frame {mine['frame']}: the capture differs from the demo's recording")
    return recording, {line["frame"]: line for line in decoded}


def wiresharks_netlink_dissector(decoded):
    packets = tshark_packets(path("demo.pcap"), dissector=False)
    check(len(packets) == len(decoded), f"tshark reads {len(packets)} frames, decode {len(decoded)}")
    for frame, line in decoded.items():
        fields = {f["name"]: f for f in packets[frame]}
        check(fields.get("netlink.hatype", {}).get("show") == "824", f"frame {frame}: netlink.hatype")
        check(fields.get("netlink.family", {}).get("show") == "0x0026", f"frame {frame}: netlink.family")
        netlink = line["datagram"]["netlink"]
        if netlink["nlmsg_len"] <= line["datagram"]["length"]:
            for ours, theirs in (("nlmsg_len", "hdr_len"), ("nlmsg_type", "hdr_type"), ("nlmsg_flags", "hdr_flags"),
                                 ("nlmsg_seq", "hdr_seq"), ("nlmsg_pid", "hdr_pid")):
                shown = fields.get("netlink." + theirs, {}).get("show")
                check(shown is not None and int(shown, 0) == netlink[ours],
                      f"frame {frame}: Wireshark's netlink.{theirs} {shown}, decode {netlink[ours]}")
        else:
            # The service writes 4112 into every message it sends; Wireshark's netlink dissector marks such a
            # message malformed and shows no header fields.
            check("_ws.malformed.expert" in fields, f"frame {frame}: netlink length 4112 but no malformed mark")


def dissector_against_decode(decoded):
    packets = tshark_packets(path("demo.pcap"), dissector=True)
    for frame, line in decoded.items():
        compare_with_decode(frame, line, packets[frame], generation_of(line, decoded))
    expert = [f for fields in packets.values() for f in fields if f["name"] == "tarnek.refusal"]
    check(not expert, f"the demo's requests are all processed, yet the dissector says {len(expert)} are refused")


def dissector_unused_fields(decoded):
    """Entries past entry_count and the fields generation 2 does not write are shown as tarnek.unused,
    so that no tarnek.range_data.* filter finds them."""
    packets = tshark_packets(path("demo.pcap"), dissector=True)
    stale = 0
    for frame, line in decoded.items():
        d = line["datagram"]
        if d["direction"] != "reply" or d["ipp_header"]["process_no"] != 1:
            continue
        results = d["outputs"]["results"]
        count = min(results["entry_count"], 4)
        generation = generation_of(line, decoded)
        names = [f["name"] for f in packets[frame] if not f["expert"]]
        shown = names.count("tarnek.range_data.peak_range_mm")
        check(shown == count + 1, f"frame {frame}: {shown} peak ranges shown for {count} entries and the monitor")
        written = 0 if generation == 2 else count + 1
        for name in sorted(GEN2_UNWRITTEN):
            shown = names.count("tarnek.range_data." + name)
            check(shown == written, f"frame {frame}, generation {generation}: {name} shown {shown} times, want {written}")
        shown = names.count("tarnek.range_results.ambient_dmax")
        check(shown == (0 if generation == 2 else 5), f"frame {frame}, generation {generation}: {shown} DMAX values")
        stale += sum(1 for e in results["entries"][count:] if e["peak_range_mm"] != 0)
    check(stale > 0, "the demo capture has no entry past entry_count that a first pass left: nothing was checked")


def dissector_special_frames():
    """Frames with nothing captured, netlink control messages and short headers: no Lua error, control
    messages shown as what the service ignores, a short header's fields read as the service reads them
    (the bytes that are there, zeros after)."""
    frames = [(1.0, b"", 48),  # nothing captured of a 48-byte frame
              (1.1, b"")]      # a frame of no bytes at all
    for control_type in (1, 2, 3, 4):
        d = bytearray(request(3, 296))
        struct.pack_into("<H", d, 4, control_type)
        frames.append((2.0 + control_type, cooked(PACKET_TO_USER, 38) + bytes(d)))
    # 5 bytes whose last is the low byte of the type: NLMSG_DONE, as the service reads it.
    frames.append((3.0, cooked(PACKET_TO_USER, 38) + bytes([5, 0, 0, 0, 3])))
    # 26 bytes: netlink length 4112, process 3 and payload_size 280 in its two present bytes; the payload
    # check passes and the slot table does not fit.
    short = bytearray(26)
    struct.pack_into("<I", short, 0, 4112)
    short[17] = 3
    struct.pack_into("<H", short, 24, 280)
    frames.append((4.0, cooked(PACKET_TO_USER, 38) + bytes(short)))
    capture = write_pcap("special.pcap", frames, big_endian=False)
    text = subprocess.run([shutil.which("tshark"), "-n", "-r", capture, "-V", "-X", "lua_script:" + LUA],
                          capture_output=True, text=True)
    check(text.returncode == 0 and "Lua Error" not in text.stdout and "Lua Error" not in text.stderr,
          f"the dissector on special frames: {[l for l in text.stdout.splitlines() if 'Lua Error' in l][:3]}")
    packets = tshark_packets(capture, dissector=True)

    def shown(frame, name):
        return [f["show"] for f in packets[frame] if f["name"] == name and not f["expert"]]

    for frame in (1, 2):
        check(not leaves(packets[frame]), f"frame {frame}: fields of a frame with nothing captured")
    for frame, control_type in ((3, 1), (4, 2), (5, 3), (6, 4), (7, 3)):
        check(shown(frame, "tarnek.control") == [str(control_type)] and shown(frame, "tarnek.direction") == ["control"],
              f"frame {frame}: control message {control_type} shown as {shown(frame, 'tarnek.direction')}")
        check("tarnek.control_message" in experts(packets[frame]), f"frame {frame}: no control message note")
        check(not shown(frame, "tarnek.process_no") and not shown(frame, "tarnek.refusal"),
              f"frame {frame}: a control message shown as a request")
    check(shown(8, "tarnek.payload_size") == ["280"], f"short header: payload_size {shown(8, 'tarnek.payload_size')}")
    check(shown(8, "tarnek.refusal") == ["3"] and "tarnek.slot_table" in experts(packets[8]) and
          "tarnek.bad_payload" not in experts(packets[8]),
          f"short header: refused as {experts(packets[8])}, want the slot table")


def independent_captures(recording, decoded):
    frames = frames_of_recording(recording, with_other_traffic=True)
    ours = [line["datagram"] for line in decoded.values()]
    for name, writer in (("independent.pcap", write_pcap), ("independent.pcapng", write_pcapng)):
        capture = writer(name, frames)
        result = run(["decode", capture])
        theirs = [line["datagram"] for line in read_lines(result.stdout)]
        check(theirs == ours, f"{name}: decodes to other datagrams than the tool's own capture")
        check("of other netlink protocols" in result.stderr and result.stderr.count("\n") == 1,
              f"{name}: the route messages are not counted as skipped: {result.stderr}")
        result = run(["replay", capture])
        requests = sum(1 for line in recording if line["direction"] == "request")
        check(f"requests {requests}: identical {requests}, differing 0, unanswered 0" in result.stdout,
              f"{name}: replay summary:\n{result.stdout}")
    return frames


def altered_replies(recording):
    def altered(count, delta):
        lines = [dict(line) for line in recording]
        changed = 0
        for line in lines:
            d = line["datagram"]
            if changed < count and line["direction"] == "reply" and d["ipp_header"]["process_no"] == 1 and \
                    d["outputs"]["results"]["entry_count"] > 0:
                b = bytearray.fromhex(line["bytes"])
                at = 40 + 20 + 70  # results.entries[0].peak_range_mm
                value = struct.unpack_from("<h", b, at)[0]
                struct.pack_into("<h", b, at, value + delta)
                line["bytes"] = b.hex()
                changed += 1
        return write_pcap(f"altered{count}.pcap", frames_of_recording(lines, False), big_endian=False)

    result = run(["replay", altered(1, 5)], want=1)
    check("differing 1" in result.stdout and "record results, field entries[0].peak_range_mm:" in result.stdout,
          f"replay of an altered reply:\n{result.stdout}")
    run(["replay", altered(1, 5), "--ignore", "peak_range_mm"], want=0)
    result = run(["replay", altered(3, -7), "--max-differences", "1"], want=1)
    check("stopped after 1 differences" in result.stdout and result.stdout.count("field entries[0]") == 1,
          f"replay --max-differences 1:\n{result.stdout}")
    result = run(["replay", altered(3, -7), "--library", os.path.join(os.path.dirname(TOOL), "tarnek_driver.so")],
                 want=1)
    check("differing 3" in result.stdout, f"replay --library:\n{result.stdout}")


def tool_stderr(result):
    """Standard error without the service's own log lines, which a replay's service may write there."""
    return "".join(line for line in result.stderr.splitlines(True) if not line.startswith("I/TARNEK_DRVIER: "))


def one_error_line(result, message, where):
    stderr = tool_stderr(result)
    check(stderr.count("\n") == 1 and stderr.startswith("tarnek: error: ") and message in stderr,
          f"{where}: want one error line with '{message}', got: {stderr!r}")
    check(result.stdout == "", f"{where}: output beside the error: {result.stdout!r}")


def differences(result):
    """The lines of replay's differences."""
    marker = "differences (captured, then replayed):\n"
    return [] if marker not in result.stdout else result.stdout.split(marker, 1)[1].splitlines()


def one_difference(result, text, where):
    lines = [line for line in differences(result) if not line.startswith("stopped after")]
    check(len(lines) == 1 and text in lines[0], f"{where}: want one difference with '{text}', got {lines}")


def with_bytes(line, change):
    """A copy of a recording line whose datagram `change` altered in place."""
    b = bytearray.fromhex(line["bytes"])
    change(b)
    return dict(line, bytes=b.hex())



def bad_inputs(recording):
    first = next(i for i, line in enumerate(recording) if line["direction"] == "request")
    request, reply = (bytes.fromhex(recording[i]["bytes"]) for i in (first, first + 1))
    with open(path("notes.txt"), "w") as f:
        f.write("these are notes, not a capture\n")
    header = struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 262144, 253)
    with open(path("bad_header.pcap"), "wb") as f:
        f.write(header[:12])
    with open(path("huge_frame.pcap"), "wb") as f:
        f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 0xFFFFFFFF, 253) +
                struct.pack("<IIII", 1, 0, 100 << 20, 100 << 20) + bytes(64))
    exchange = [(1.5, cooked(PACKET_TO_USER, 38) + request), (1.6, cooked(PACKET_TO_KERNEL, 38) + reply)]
    zero = write_pcap("zero_frame.pcap", [(1.0, b"")] + exchange, big_endian=False)
    long = write_pcap("long_frame.pcap", [(1.0, cooked(6, 38) + bytes(4113))] + exchange)

    # Errors: one line, exit 2 from replay and 1 from the other commands.
    for name, capture, message in (("not a capture", path("notes.txt"), "not a capture"),
                                   ("bad header", path("bad_header.pcap"), "bad capture header"),
                                   ("100 MB frame", path("huge_frame.pcap"), "frame 1: invalid packet capture length")):
        one_error_line(run(["replay", capture], want=2), message, f"replay, {name}")
        if name != "not a capture":  # for decode and process, any other file is a datagram or a request
            for command in ("decode", "process", "report"):
                one_error_line(run([command, capture], want=1), message, f"{command}, {name}")
    one_error_line(run(["replay", zero, "--capture", zero], want=2), "is the same file as the input",
                   "replay --capture onto its own input")
    # What is no file: refused by name before anything is read, as for a datagram.
    for name, what in ((WORK, "a directory"), ("/dev/zero", "a device")):
        one_error_line(run(["replay", name], want=2), f"{name} is {what}, not a capture or recording", f"replay {name}")
        for command in ("decode", "process", "report"):
            one_error_line(run([command, name], want=1), f"{name} is {what}, not a ", f"{command} {name}")
    for usage in (["replay"], ["replay", path("notes.txt"), "--max-differences", "many"]):
        result = run(usage, want=2)
        check(result.stdout == "", f"tarnek {' '.join(usage)}: output {result.stdout!r}")
    # Skipped frames: counted, the rest read. A frame of the protocol that could not be replayed fails the
    # replay; one that is no netlink frame at all is not the replay's.
    for name, capture, message, status, left_out in (
            ("zero-length frame", zero, "skipped 1 without a netlink cooked header", 0, ""),
            ("frame over 4112 bytes", long, "skipped 1 longer than 4112 bytes", 1,
             "; left out 1: 1 frame longer than 4112 bytes (skipped)")):
        result = run(["replay", capture], want=status)
        check(message in result.stdout and
              f"requests 1: identical 1, differing 0, unanswered 0{left_out}\n" in result.stdout,
              f"replay, {name}:\n{result.stdout}")
        result = run(["decode", capture])
        check(message in result.stderr and len(read_lines(result.stdout)) == 2, f"decode, {name}: {result.stderr}")


def broken_captures(recording):
    """Captures damaged, copied, cut short and reordered as another program would leave them: each
    break is one difference at the frame that broke, never a cascade; nothing compared is no pass."""
    def is_reply(line, process=None):
        return line["direction"] == "reply" and (process is None or line["datagram"]["ipp_header"]["process_no"] == process)

    # The third histogram-processing reply: line k, frame k + 1, its request the frame before.
    k = [i for i, line in enumerate(recording) if is_reply(line, 1)][2]
    requests = sum(1 for line in recording if line["direction"] == "request")

    def capture_of(name, change):
        lines = [dict(line) for line in recording]
        change(lines)
        return write_pcap(name, frames_of_recording(lines, False), big_endian=False)

    def damage(at, offset, value):
        def change(lines):
            def put(b):
                b[offset] = value
            lines[at] = with_bytes(lines[at], put)
        return change

    def swap(at):
        def change(lines):
            lines[at], lines[at + 1] = lines[at + 1], lines[at]
        return change

    cases = [
        ("a damaged echo", damage(k, 16, 0x5A), 1, f"frame {k + 1} (reply to frame {k}; paired by order alone: its "
         "echoed fields are not its request's), process 1, record ipp_header, field opaque_0: 90, 0", "differing 1"),
        ("another status", damage(k, 18, 252), 1, f"frame {k + 1} (reply to frame {k}), process 1, record ipp_header, "
         "field status: 252 (IPP_STATUS_PROCESS_ERROR_BASE-4), 0 (IPP_STATUS_OK)", "differing 1"),
        ("a request sent twice", lambda lines: lines.insert(k - 1, lines[k - 1]), 1,
         f"frame {k} (request; no reply in the capture: a copy of request frame {k + 1}, which took the reply), "
         "process 1: the build answered with status 0 (IPP_STATUS_OK); the capture holds no reply", "unanswered 1"),
        ("a reply captured twice", lambda lines: lines.insert(k, lines[k]), 1,
         f"frame {k + 2} (reply), process 1: a reply without a request: a copy of reply frame {k + 1}; not compared",
         "left out 1: 1 reply without a request"),
        ("a missing reply", lambda lines: lines.pop(k), 1,
         f"frame {k} (request; no reply in the capture: a later request, frame {k + 1}, was answered first)",
         "unanswered 1"),
        ("a missing request", lambda lines: lines.pop(k - 1), 1,
         f"frame {k} (reply), process 1: a reply without a request", "left out 1: 1 reply without a request"),
        ("a reply before its request", swap(k - 1), 1,
         f"frame {k} (reply to frame {k + 1}; the reply comes before its request), process 1: the replies agree",
         "differing 1"),
    ]
    for name, change, status, text, summary in cases:
        capture = capture_of(name.replace(" ", "_") + ".pcap", change)
        result = run(["replay", capture], want=status)
        one_difference(result, text, f"replay, {name}")
        check(summary in result.stdout, f"replay, {name}: no '{summary}' in\n{result.stdout}")
        # The report pairs alike: every histogram frame on the page has its own reply (the one whose status
        # was changed disagrees with the offline call, as it should).
        report = run(["report", capture, "-o", path("broken.html")])
        shown = page_frames(path("broken.html"))
        check(len(shown) >= 7 and sum(1 for f in shown if f["a"] != 1) == (1 if name == "another status" else 0),
              f"report, {name}: {[(f.get('c'), f['a']) for f in shown]}")
        if name == "another status":
            continue  # the capture's pairing is whole
        check("left out" in open(path("broken.html")).read() and "tarnek: warning: " in tool_stderr(report),
              f"report, {name}: the break is not named: {tool_stderr(report)!r}")

    # A request sent before the reply to the one before it is how a driver with two in flight sends: no break.
    result = run(["replay", capture_of("two_in_flight.pcap", swap(k))])
    check(f"requests {requests}: identical {requests}, differing 0, unanswered 0\n" in result.stdout,
          f"replay, two in flight:\n{result.stdout}")

    # Every reply with another opaque_1: each is compared by order, and differs there.
    def every_reply(change):
        def apply(lines):
            for i, line in enumerate(lines):
                if is_reply(line) and line["label"] != "ping":
                    lines[i] = change(line)
        return apply

    def opaque_1(b):
        b[20] ^= 0xFF
    result = run(["replay", capture_of("every_echo.pcap", every_reply(lambda l: with_bytes(l, opaque_1)))], want=1)
    check(f"identical 0, differing {requests}, unanswered 0" in result.stdout and
          len(differences(result)) == requests and all("field opaque_1: " in d for d in differences(result)),
          f"replay, every echo damaged:\n{result.stdout}")
    # Every reply replaced by the ping: nothing compared, no pass.
    ping = recording[0]
    one_error_line(run(["replay", capture_of("every_ping.pcap", every_reply(lambda l: dict(l, bytes=ping["bytes"])))],
                       want=2), f"every_ping.pcap: nothing was compared: {requests} requests, none with a captured reply",
                   "replay, every reply a ping")

    # Netlink control messages, which the service never answers: replayed, no reply expected, no difference.
    def controls(lines):
        for t in (1, 2, 3, 4) * 3:
            control = bytearray(32)
            struct.pack_into("<IHH", control, 0, 32, t, 0)
            lines.insert(k + 1, {"direction": "request", "bytes": control.hex()})
    result = run(["replay", capture_of("controls.pcap", controls)])
    check(f"requests {requests + 12}: identical {requests + 12}, differing 0, unanswered 0\n" in result.stdout and
          "12 netlink control messages (never answered)" in result.stdout, f"replay, control messages:\n{result.stdout}")
    # A request over 4112 bytes cannot be replayed: counted, and the replay fails.
    result = run(["replay", capture_of("too_long.pcap", lambda lines: lines.insert(k + 1, {
        "direction": "request", "bytes": bytes(5000).hex()}))], want=1)
    check("; left out 1: 1 frame longer than 4112 bytes (skipped)\n" in result.stdout, f"replay, too long:\n{result.stdout}")

    # Cut short inside a frame, as a capture copied while being written is: everything before the cut.
    with open(path("demo.pcap"), "rb") as f:
        whole = f.read()
    with open(path("cut.pcap"), "wb") as f:
        f.write(whole[:len(whole) * 2 // 3])
    result = run(["replay", path("cut.pcap")], want=1)
    cut = re.search(r"\ncapture cut short: .*cut\.pcap: frame ([0-9]+): truncated dump file; [^\n]*; every frame "
                    r"before it was replayed\n", result.stdout)
    check(cut and "differing 0" in result.stdout, f"replay of a cut capture:\n{result.stdout}")
    result = run(["report", path("cut.pcap"), "-o", path("cut.html")], want=1)
    check(re.fullmatch(r"tarnek: error: .*cut\.pcap: frame [0-9]+: truncated dump file; .*; the page was written from "
                       r"the rest of .*cut\.pcap\n", tool_stderr(result)) is not None and
          len(page_frames(path("cut.html"))) > 0, f"report of a cut capture: {tool_stderr(result)!r}")
    if cut:
        frames = [f.get("c") for f in page_frames(path("cut.html"))]
        check(frames and max(frames) < int(cut.group(1)), f"report of a cut capture shows frames {frames}")

    # Written by Wireshark's editcap: as pcapng; without one frame; with a snap length that cuts every
    # request (nothing can be sent, so nothing is compared).
    editcap = shutil.which("editcap")
    if not editcap:
        sys.exit("editcap is not installed: run scripts/install-deps.sh tools")
    subprocess.run([editcap, "-F", "pcapng", path("demo.pcap"), path("edited.pcapng")], check=True)
    run(["replay", path("edited.pcapng")])
    subprocess.run([editcap, path("demo.pcap"), path("edited.pcap"), str(k + 1)], check=True)
    one_difference(run(["replay", path("edited.pcap")], want=1),
                   f"frame {k} (request; no reply in the capture: a later request", "replay, editcap without a reply")
    subprocess.run([editcap, "-s", "60", path("demo.pcap"), path("snapped.pcap")], check=True)
    one_error_line(run(["replay", path("snapped.pcap")], want=2), "snapped.pcap: nothing was compared: ",
                   "replay, every request cut by the snap length")

    # A capture without netlink frames, and one of nothing but its header: no pass.
    ethernet = path("ethernet.pcap")
    with open(ethernet, "wb") as f:
        f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 262144, 1) + struct.pack("<IIII", 1, 0, 60, 60) +
                bytes(60))
    one_error_line(run(["replay", ethernet], want=2), "ethernet.pcap: nothing was compared: it holds no request of "
                   "netlink protocol 38 (1 frame, 0 of netlink protocol 38; skipped 1 of another link type)",
                   "replay without netlink frames")
    empty = write_pcapng("header_only.pcapng", [])
    one_error_line(run(["replay", empty], want=2), "nothing was compared: it holds no request", "replay, header only")

    # Options are checked before anything is read.
    for ignore, message in (("peak_rang_mm", "--ignore: no reply has a field, record or path 'peak_rang_mm'"),
                            ("", "--ignore: an empty name leaves nothing out")):
        one_error_line(run(["replay", path("demo.pcap"), "--ignore", ignore], want=2), message, f"--ignore {ignore!r}")

    # A recording with one damaged line: the page from the others, the line named on it and on standard error.
    with open(path("demo.jsonl")) as f:
        lines = f.read().splitlines()
    bad = next(i for i, line in enumerate(lines) if '"label": "frame"' in line or '"label":"frame"' in line) + 2
    lines[bad] = lines[bad][:50]
    with open(path("damaged.jsonl"), "w") as f:
        f.write("\n".join(lines) + "\n")
    result = run(["report", path("damaged.jsonl"), "-o", path("damaged.html")], want=1)
    one_error_line(result, f"damaged.jsonl line {bad + 1}: malformed JSON", "report of a damaged recording")
    with open(path("damaged.html")) as f:
        check(f"damaged.jsonl line {bad + 1}: malformed JSON" in f.read(), "the damaged line is not named on the page")
    check(len(page_frames(path("damaged.html"))) >= 6, "report of a damaged recording: frames missing")


def request(process_no, length, payload_size=None, netlink_length=None, slots=()):
    d = bytearray(length)
    struct.pack_into("<I", d, 0, length if netlink_length is None else netlink_length)
    d[16], d[17] = 0x5A, process_no
    struct.pack_into("<IIi", d, 20, 0x1000 + length, length - 16 if payload_size is None else payload_size, -1)
    for i, slot in enumerate(slots):
        struct.pack_into("<Q", d, 32 + 8 * i, slot)
    return bytes(d)


def refusals(recording):
    dmax = next(bytes.fromhex(line["bytes"]) for line in recording
                if line["direction"] == "request" and line["datagram"]["ipp_header"]["process_no"] == 3)
    far = bytearray(dmax)
    struct.pack_into("<Q", far, 32 + 3 * 8, 5000)
    wrapping = bytearray(dmax)
    struct.pack_into("<Q", wrapping, 32 + 3 * 8, 0xFFFFFFFFFFFFFFF0)
    # A DMAX configuration whose two unused bytes lie past the datagram: processed.
    tail = bytearray(dmax[:296])
    struct.pack_into("<Q", tail, 32 + 2 * 8, 296 - 32 - 26)
    requests = [
        request(7, 48),                                   # unknown process
        request(3, 296, payload_size=279),                # payload below the minimum
        request(3, 296, payload_size=300),                # payload above the netlink length - 16
        request(1, 50, payload_size=592, netlink_length=700),  # slot table outside the datagram
        bytes(far), bytes(wrapping), bytes(tail),
        bytes(10),                                        # a short header: process 0
        dmax,
    ]
    capture = write_pcap("requests.pcap", [(1.0 + i, cooked(6, 38) + r) for i, r in enumerate(requests)])
    # The capture holds no reply to compare the answers with: no pass, but the answers are captured.
    one_error_line(run(["replay", capture, "--capture", path("answered.pcap")], want=2),
                   f"requests.pcap: nothing was compared: {len(requests)} requests, none with a captured reply",
                   "replay of requests alone")
    packets = tshark_packets(path("answered.pcap"), dissector=True)
    decoded = read_lines(run(["decode", path("answered.pcap")]).stdout)
    statuses = {}
    for line in decoded:
        if line["kind"] == "reply":
            statuses[line["request_frame"]] = line["datagram"]["ipp_header"]["status"]
    check(len(statuses) == len(requests), f"{len(statuses)} replies to {len(requests)} requests")
    for frame, status in statuses.items():
        refusal = [f for f in packets[frame] if f["name"] == "tarnek.refusal"]
        said = int(refusal[0]["show"]) if refusal else None
        check(said == (status if status in (2, 3) else None),
              f"frame {frame}: the library answers status {status}, the dissector says refused with {said}")
    tails = [name for fields in packets.values() for name in experts(fields) if name == "tarnek.record_tail"]
    check(len(tails) == 1, f"the DMAX configuration with its tail outside is noted {len(tails)} times")


def mangled_datagrams(recording):
    """The dissector and the reader on damaged datagrams: no Lua error, no crash, one line at most."""
    rng = random.Random(14)
    datagrams = [bytes.fromhex(line["bytes"]) for line in recording]
    frames = []
    for i in range(400):
        d = bytearray(rng.choice(datagrams))
        for _ in range(rng.randrange(1, 6)):
            d[rng.randrange(len(d))] = rng.randrange(256)
        if rng.random() < 0.5 and len(d) > 40:
            # A slot offset anywhere, near 2^64 included.
            at = 32 + 8 * rng.randrange(min(5, (len(d) - 32) // 8))
            struct.pack_into("<Q", d, at, rng.choice([rng.randrange(5000), (1 << 64) - rng.randrange(1, 64)]))
        if rng.random() < 0.3:
            d = d[:rng.randrange(len(d) + 1)]
        if rng.random() < 0.2:
            d[17:18] = bytes([rng.randrange(8)])
        frame = cooked(rng.choice([6, 7, 0, 4]), 38) + bytes(d)
        if rng.random() < 0.2:
            frames.append((1.0 + i, frame[:rng.randrange(16, len(frame) + 1)], len(frame)))
        else:
            frames.append((1.0 + i, frame))
    capture = write_pcap("mangled.pcap", frames, big_endian=False)
    tshark = subprocess.run([shutil.which("tshark"), "-n", "-r", capture, "-V", "-X", "lua_script:" + LUA],
                            capture_output=True, text=True)
    check(tshark.returncode == 0 and "Lua Error" not in tshark.stdout and "Lua Error" not in tshark.stderr,
          f"the dissector on damaged datagrams: {[l for l in tshark.stdout.splitlines() if 'Lua Error' in l][:3]}")
    check(tshark.stdout.count("Ranging sensor processing protocol") == len(frames),
          "the dissector does not decode every damaged datagram")
    for command in (["decode", capture], ["replay", capture], ["report", capture, "-o", path("mangled.html")]):
        result = subprocess.run([TOOL] + command, capture_output=True, text=True)
        check(result.returncode in (0, 1) and "tarnek: error" not in result.stderr,
              f"tarnek {command[0]} on damaged datagrams: exit {result.returncode}, {result.stderr[-300:]}")
    # process reads every request, then exits 1 with one line naming how many failed and the first.
    result = subprocess.run([TOOL, "process", capture, "--format", "json"], capture_output=True, text=True)
    errors = [line for line in result.stderr.splitlines() if line.startswith("tarnek: error: ")]
    total = re.search(r" of ([0-9]+) requests failed, the first in frame ", errors[0] if errors else "")
    check(result.returncode == 1 and len(errors) == 1 and total and
          len(read_lines(result.stdout)) == int(total.group(1)),
          f"tarnek process on damaged datagrams: exit {result.returncode}, {result.stderr[-300:]}")


def page_frames(html):
    """The frames a report page embeds for its script: each index row with its details."""
    with open(html) as f:
        page = f.read()
    index = re.findall(r'<script type="application/json" class="frame-index">(.*?)</script>', page, re.S)
    details = re.findall(r'<script type="text/plain" class="frame-details">(.*?)</script>', page, re.S)
    frames = []
    for rows, packed in zip(index, details):
        for row, more in zip(json.loads(rows), json.loads(zlib.decompress(base64.b64decode(packed)))):
            frames.append({**row, **more})
    return frames


def other_commands(recording, decoded):
    requests = [line for line in recording if line["direction"] == "request"]
    frames = [line for line in requests if line["datagram"]["ipp_header"]["process_no"] == 1]
    hist_frames = [frame for frame, line in decoded.items()
                   if line["kind"] == "request" and line["datagram"]["ipp_header"]["process_no"] == 1]
    # The report of a capture and of decode's lines of it: every histogram-processing exchange, named by
    # its request's frame, each agreeing with the offline call.
    for source in ("demo.pcap", "demo.decoded.jsonl"):
        html = path(source + ".html")
        run(["report", path(source), "-o", html])
        shown = page_frames(html)
        check(sorted(f.get("c") for f in shown) == sorted(hist_frames) and all(f["a"] == 1 for f in shown),
              f"report of {source}: frames {[f.get('c') for f in shown]}, want {hist_frames}")
    check(len(hist_frames) == len(frames), f"{len(hist_frames)} histogram requests in the capture, {len(frames)} recorded")
    results = read_lines(run(["process", path("demo.pcap"), "--format", "json"]).stdout)
    check(len(results) == len(requests) and all(r.get("status") == 0 for r in results),
          f"process of a capture: {len(results)} results of {len(requests)} requests")
    recorded = read_lines(run(["process", path("demo.jsonl"), "--format", "json"]).stdout)
    check(recorded == results, "process of the recording differs from process of the capture")
    # A request the library answers with a status other than 0: every line, then exit 1 naming it.
    request = dict(frames[0]["datagram"])
    request["arguments"]["config"]["algo_generation"] = 7
    with open(path("generation7.json"), "w") as f:
        json.dump(request, f)
    datagram = bytes.fromhex(run(["encode", path("generation7.json")]).stdout.strip())
    capture = write_pcap("generation7.pcap", [(1.0, cooked(PACKET_TO_USER, 38) + datagram)] +
                         frames_of_recording(recording[1:3], False))
    result = run(["process", capture, "--format", "json"], want=1)
    # The warning says the failing request has no captured reply; the error line comes last.
    check(result.stderr.splitlines()[-1:] == ["tarnek: error: 1 of 2 requests failed, the first in frame 1: "
                                              "TARNEK_hist_process_data returned -4 (no known algorithm generation)"],
          f"process of a capture with a failing request: {result.stderr!r}")
    check(len(read_lines(result.stdout)) == 2, f"process of a capture with a failing request: {result.stdout!r}")


def pipes(recording):
    """A capture or recording given as a named pipe is opened once and read as a stream, as a datagram is."""
    with open(path("demo.pcap"), "rb") as f:
        capture = f.read()
    with open(path("demo.jsonl"), "rb") as f:
        lines = f.read()
    for name, content, args in (("decode", capture, ["decode"]), ("replay", capture, ["replay"]),
                                ("report", capture, ["report", "-o", path("pipe.html")]),
                                ("process", lines, ["process", "--format", "json"])):
        fifo = path(f"{name}.fifo")
        os.mkfifo(fifo)

        def write():
            with open(fifo, "wb") as f:
                f.write(content)

        writer = threading.Thread(target=write, daemon=True)
        writer.start()
        try:
            result = subprocess.run([TOOL] + args[:1] + [fifo] + args[1:], capture_output=True, text=True, timeout=60)
            check(result.returncode == 0 and (result.stdout.count("\n") >= 1 or name == "report"),
                  f"tarnek {name} of a named pipe: exit {result.returncode}, {result.stderr[-300:]}")
        except subprocess.TimeoutExpired:
            check(False, f"tarnek {name} of a named pipe does not finish")
        writer.join(5)
        os.unlink(fifo)
    check(len(page_frames(path("pipe.html"))) > 0, "report of a named pipe: no frames on the page")
    # Through standard input as well.
    result = subprocess.run([TOOL, "decode", "-"], input=capture, capture_output=True, timeout=60)
    check(result.returncode == 0 and result.stdout.decode() == run(["decode", path("demo.pcap")]).stdout,
          "decode - of a capture on standard input differs from decode of the file")


def main():
    if os.path.isdir(WORK):
        shutil.rmtree(WORK)
    os.makedirs(WORK)
    recording, decoded = demo_capture()
    wiresharks_netlink_dissector(decoded)
    dissector_against_decode(decoded)
    dissector_unused_fields(decoded)
    dissector_special_frames()
    independent_captures(recording, decoded)
    altered_replies(recording)
    broken_captures(recording)
    bad_inputs(recording)
    refusals(recording)
    mangled_datagrams(recording)
    other_commands(recording, decoded)
    pipes(recording)
    for failure in failures:
        print("FAIL:", failure)
    print(f"captures: {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
