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

TOOL, LUA, WORK = sys.argv[1], sys.argv[2], sys.argv[3]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def run(args, want=0):
    result = subprocess.run([TOOL] + args, capture_output=True, text=True)
    check(result.returncode == want,
          f"tarnek {' '.join(args)}: exit {result.returncode}, want {want}\n{result.stdout[-2000:]}{result.stderr[-2000:]}")
    return result


def path(name):
    return os.path.join(WORK, name)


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


def expected_leaves(d):
    """The dissector's fields of a decoded datagram, in its order: (name or .suffix, value)."""
    out = []
    netlink = d["netlink"]
    if netlink["nlmsg_len"] > d["length"] or netlink["nlmsg_len"] < 16:
        out += [("tarnek.netlink." + k, v) for k, v in netlink.items()]
    out += [("tarnek." + k, v) for k, v in d["ipp_header"].items()]
    if d["direction"] == "reply":
        if "slot_area" in d:
            out.append(("tarnek.slot_area", d["slot_area"]))
        for name, value in d.get("outputs", {}).items():
            if isinstance(value, dict):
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
    if isinstance(value, str):
        return got["value"] == value
    return got["show"] is not None and int(got["show"]) == value


def compare_with_decode(frame, line, fields):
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
    expected = expected_leaves(d)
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
        compare_with_decode(frame, line, packets[frame])
    expert = [f for fields in packets.values() for f in fields if f["name"] == "tarnek.refusal"]
    check(not expert, f"the demo's requests are all processed, yet the dissector says {len(expert)} are refused")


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


def one_error_line(result, message, where):
    check(result.stderr.count("\n") == 1 and result.stderr.startswith("tarnek: error: ") and message in result.stderr,
          f"{where}: want one error line with '{message}', got: {result.stderr!r}")
    check(result.stdout == "", f"{where}: output beside the error: {result.stdout!r}")


def bad_inputs(recording):
    request = bytes.fromhex(next(line["bytes"] for line in recording if line["direction"] == "request"))
    with open(path("notes.txt"), "w") as f:
        f.write("these are notes, not a capture\n")
    header = struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 262144, 253)
    with open(path("bad_header.pcap"), "wb") as f:
        f.write(header[:12])
    with open(path("huge_frame.pcap"), "wb") as f:
        f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 0xFFFFFFFF, 253) +
                struct.pack("<IIII", 1, 0, 100 << 20, 100 << 20) + bytes(64))
    zero = write_pcap("zero_frame.pcap", [(1.0, b""), (1.5, cooked(6, 38) + request)], big_endian=False)
    long = write_pcap("long_frame.pcap", [(1.0, cooked(6, 38) + bytes(4113)), (1.5, cooked(6, 38) + request)])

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
    # Skipped frames: counted, the rest read.
    for name, capture, message in (("zero-length frame", zero, "skipped 1 without a netlink cooked header"),
                                   ("frame over 4112 bytes", long, "skipped 1 longer than 4112 bytes")):
        result = run(["replay", capture])
        check(message in result.stdout and "requests 1: identical 0, differing 0, unanswered 1" in result.stdout,
              f"replay, {name}:\n{result.stdout}")
        result = run(["decode", capture])
        check(message in result.stderr and len(read_lines(result.stdout)) == 1, f"decode, {name}: {result.stderr}")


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
    run(["replay", capture, "--capture", path("answered.pcap")])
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
    """The frames a report page embeds for its script."""
    with open(html) as f:
        page = f.read()
    data = re.search(r'<script type="application/json" id="frames">(.*?)</script>', page, re.S)
    return json.loads(data.group(1)) if data else []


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
    independent_captures(recording, decoded)
    altered_replies(recording)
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
