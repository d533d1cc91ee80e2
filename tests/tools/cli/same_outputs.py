#!/usr/bin/env python3
"""Two builds of the tarnek tool give the same outputs, byte for byte, on a fixed set of commands.

    same_outputs.py BEFORE_TARNEK AFTER_TARNEK WORK_DIR

For a change of the tool that must change no result (a restructure, a renaming): build the tool before
and after the change and run this. Every command (the demo with its recording, capture and summary at a
fixed seed, scenes, processes, decode and encode, pictures, reports, replays, the help of every
subcommand and a set of error lines) runs in both builds; its exit status, standard output, standard
error and every file it writes are compared. Only what differs from one run to the next is taken out:
the demo's timings, the timestamps of a capture the tool writes, and the process id that the service's
replies carry (each command runs as process 1 of its own pid namespace where the machine allows it).
"""
import os
import re
import shutil
import struct
import subprocess
import sys

BEFORE, AFTER, WORK = (os.path.abspath(a) for a in sys.argv[1:4])
FIXTURES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "fixtures")
UNSHARE = ["unshare", "--pid", "--fork"] if subprocess.run(
    ["unshare", "--pid", "--fork", "true"], capture_output=True).returncode == 0 else []


def tool_run(tool, args, out_dir, stdin=None):
    """Runs tool with args, in which {o} is out_dir and {i} the shared inputs; returns (status, out, err)."""
    args = [a.replace("{o}", out_dir).replace("{i}", os.path.join(WORK, "inputs")).replace("{f}", FIXTURES)
            for a in args]
    # Both tools run under the same name, so that the usage lines name them alike.
    result = subprocess.run(UNSHARE + ["./tarnek"] + args, cwd=os.path.dirname(tool), capture_output=True,
                            input=stdin)
    return result.returncode, result.stdout, result.stderr


TIMINGS = [
    (rb"(\n[234] +\d+ +\d+ +\d+% +\d+ +\S+ +\S+) +\d+", rb"\1 N"),  # the demo's requests per second
    (rb"\d+ requests in [0-9.]+ s", rb"N requests in T s"),
    (rb'"requests_per_second": [0-9.e+-]+', rb'"requests_per_second": N'),
    (rb'"seconds": [0-9.e+-]+', rb'"seconds": T'),
]


def normalised(name, data):
    for pattern, replacement in TIMINGS:
        data = re.sub(pattern, replacement, data)
    if name.endswith(".pcap") and data[:4] in (b"\xd4\xc3\xb2\xa1", b"\xa1\xb2\xc3\xd4"):
        e = "<" if data[:4] == b"\xd4\xc3\xb2\xa1" else ">"
        data = bytearray(data)
        at = 24
        while at + 16 <= len(data):
            length = struct.unpack_from(e + "I", data, at + 8)[0]
            struct.pack_into(e + "II", data, at, 0, 0)
            at += 16 + length
        data = bytes(data)
    return data


def make_inputs(tool):
    """A recording and capture of the demo, and captures written from it with one reply damaged."""
    inputs = os.path.join(WORK, "inputs")
    os.makedirs(inputs)
    status, _, err = tool_run(tool, ["demo", "--seed", "5", "--frames", "2", "--record", "{i}/run.jsonl"], inputs)
    if status != 0:
        sys.exit(f"same_outputs: the demo failed: {err.decode(errors='replace')}")
    import json
    lines = [json.loads(line) for line in open(os.path.join(inputs, "run.jsonl"))]

    def write_pcap(name, lines):
        out = [struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 262144, 253)]
        for n, line in enumerate(lines):
            packet_type = 6 if line["direction"] == "request" else 7
            frame = struct.pack(">HHH8sH", packet_type, 824, 0, b"\0" * 8, 38) + bytes.fromhex(line["bytes"])
            out.append(struct.pack("<IIII", 1700000000 + n, 1000 * n, len(frame), len(frame)) + frame)
        with open(os.path.join(inputs, name), "wb") as f:
            f.write(b"".join(out))

    write_pcap("run.pcap", lines)
    replies = [n for n, line in enumerate(lines) if line["direction"] == "reply" and line.get("label") != "ping"]
    damaged = [dict(line) for line in lines]
    for n, (offset, value) in zip(replies[2:5], [(18, 252), (60, 0x5A), (16, 0x11)]):
        b = bytearray.fromhex(damaged[n]["bytes"])
        b[offset] = value
        damaged[n]["bytes"] = b.hex()
    write_pcap("damaged.pcap", damaged)
    reordered = [dict(line) for line in lines]
    k = replies[3]
    reordered.pop(k)
    reordered.insert(replies[1], lines[replies[6]])
    write_pcap("reordered.pcap", reordered)
    with open(os.path.join(inputs, "cut.pcap"), "wb") as f:
        f.write(open(os.path.join(inputs, "run.pcap"), "rb").read()[:3000])
    with open(os.path.join(inputs, "malformed.json"), "w") as f:
        f.write('{"process": 1, "arguments": {"config": {"algo_generation": 3,}}}')
    with open(os.path.join(inputs, "no_generation.json"), "w") as f:
        f.write('{"process": 1, "arguments": {"config": {"algo_generation": 7}}}')
    with open(os.path.join(inputs, "unknown_field.json"), "w") as f:
        f.write('{"process": 3, "arguments": {"histogram": {"bins": [1]}}}')
    with open(os.path.join(inputs, "bad_line.jsonl"), "w") as f:
        text = open(os.path.join(inputs, "run.jsonl")).read().splitlines(True)
        text[4] = "{not json\n"
        f.write("".join(text))
    status, out, _ = tool_run(tool, ["scene", "--target", "1500:40", "--as", "histogram", "--seed", "3"], inputs)
    with open(os.path.join(inputs, "histogram.json"), "wb") as f:
        f.write(out)


HEX = ["ambient_dmax_reply", "ambient_dmax_request", "dual_reflectance_reply", "dual_reflectance_request",
       "hist_process_reply", "hist_process_request", "ping", "xtalk_calibration_reply", "xtalk_calibration_request"]
JSON = ["process1_gen2", "process1_two_targets", "process2_template", "process3_template", "process4_template"]

COMMANDS = [
    ["--help"], ["demo", "--help"], ["scene", "--help"], ["process", "--help"], ["decode", "--help"],
    ["encode", "--help"], ["plot", "--help"], ["plot", "histogram", "--help"], ["plot", "sweep", "--help"],
    ["report", "--help"], ["replay", "--help"],
    ["demo", "--seed", "7", "--frames", "2", "--record", "{o}/demo.jsonl", "--capture", "{o}/demo.pcap",
     "--summary-json", "{o}/demo.summary.json"],
    ["demo", "--scenes", "near,two-targets", "--generation", "2,4", "--frames", "3", "--seed", "3"],
    ["demo", "--scenes", "near", "--frames", "1", "--generation", "3", "--service-log={o}/service.log"],
    ["scene"],
    ["scene", "--target", "1200:50", "--target", "3000:20", "--ambient", "2000", "--seed", "7", "--as", "request"],
    ["scene", "--target", "1200:50", "--as", "datagram"],
    ["scene", "--target", "800", "--as", "datagram", "-o", "{o}/scene.bin"],
    ["scene", "--target", "2500:80", "--no-noise", "--xtalk", "500", "--group-codes", "7,0,1,2,0,1", "--as",
     "histogram", "-o", "{o}/scene.json"],
    ["scene", "--target", "400:10", "--generation", "2", "--as", "request", "--vcsel-period", "3",
     "--oscillator-frequency", "40000", "--periods", "50", "--spad-count", "5000", "--reference-phase", "1000",
     "--range-gain", "9000", "--range-offset", "-12", "--pulse-width", "40", "--signal-scale", "5000"],
] + [["process", "--template", str(n)] for n in (1, 2, 3, 4)] + [
    ["process", "{f}/%s.json" % name] for name in JSON] + [
    ["process", "--format", "table", "{f}/process1_two_targets.json"],
    ["process", "--format", "json", "{f}/process2_template.json"],
    ["process", "{i}/run.jsonl"], ["process", "{i}/run.pcap", "--format", "table"], ["process", "{i}/damaged.pcap"],
    ["process", "{i}/no_generation.json"], ["process", "{i}/malformed.json"], ["process", "{i}/unknown_field.json"],
    ["process", "{i}/absent.json"], ["process"], ["process", "--template", "9"],
] + [["decode", "{f}/%s.hex" % name, "-o", "{o}/%s.json" % name] for name in HEX] + [
    ["encode", "{o}/%s.json" % name] for name in HEX] + [
    ["encode", "{f}/%s.json" % name, "-o", "{o}/%s.bin" % name] for name in JSON] + [
    ["decode", "{o}/%s.bin" % name] for name in JSON] + [
    ["decode", "--hex", open(os.path.join(FIXTURES, "ping.hex")).read().strip()],
    ["decode", "--as", "reply", "{f}/hist_process_request.hex"],
    ["decode", "--as", "request", "{f}/hist_process_reply.hex"],
    ["decode", "{i}/run.jsonl"], ["decode", "{i}/run.pcap", "-o", "{o}/run.decoded.jsonl"],
    ["decode", "{i}/reordered.pcap"], ["decode", "{i}/cut.pcap"],
    ["decode", "--hex", "0011zz"], ["decode"], ["decode", "/dev/zero"], ["decode", "{f}/process1_gen2.json"],
    ["encode", "{i}/run.pcap"], ["encode", "{i}/run.jsonl"],
    ["plot", "histogram", "--target", "1000:20", "--target", "5500:90", "-o", "{o}/two.svg"],
    ["plot", "histogram", "{f}/process1_two_targets.json", "--scale", "log", "-o", "{o}/request.svg"],
    ["plot", "histogram", "{f}/process1_gen2.json", "--scale", "ambient"],
    ["plot", "histogram", "{i}/histogram.json", "--generation", "4"],
    ["plot", "histogram", "--target", "300:90", "--xtalk", "3000", "--ambient", "50", "--scale", "log"],
    ["plot", "sweep", "--from", "200", "--to", "3000", "--step", "400", "-o", "{o}/sweep.svg"],
    ["plot", "sweep", "--from", "500", "--to", "7000", "--step", "1300", "--reflectance", "20", "--ambient", "3000"],
    ["plot", "sweep", "--from", "500", "--to", "100"], ["plot", "histogram", "--scale", "cubic"],
    ["report", "{i}/run.jsonl", "-o", "{o}/run.html"], ["report", "{i}/run.pcap", "-o", "{o}/capture.html"],
    ["report", "{i}/reordered.pcap"], ["report", "{i}/bad_line.jsonl", "-o", "{o}/bad_line.html"],
    ["report", "{i}/cut.pcap"], ["report", "{i}/run.decoded.jsonl"],
    ["replay", "{i}/run.pcap", "--capture", "{o}/replayed.pcap"], ["replay", "{i}/damaged.pcap"],
    ["replay", "{i}/damaged.pcap", "--ignore", "status,peak_range_mm", "--max-differences", "1"],
    ["replay", "{i}/reordered.pcap"], ["replay", "{i}/run.jsonl"], ["replay", "{i}/cut.pcap"],
    ["replay", "{i}/run.pcap", "--ignore", "nope"],
    ["frobnicate"], ["plot"], ["plot", "pie"], ["scene", "--nope"], ["demo", "--frames"], ["demo", "--frames", "abc"],
    ["demo", "--seed", "-1"], ["demo", "--generation", "3,5"], ["demo", "--scenes", "moon"],
    ["scene", "--pulse-width", "500"], ["scene", "--ambient", "1e12"], ["scene", "--target", "100:100",
                                                                       "--signal-scale", "1e9"],
    ["scene", "--target", "12x"], ["scene", "--oscillator-frequency", "1"], ["scene", "--generation", "2"],
    ["plot", "sweep", "--target", "1000"], ["plot", "histogram", "{f}/process1_gen2.json", "--ambient", "5"],
    ["--library", "{i}/absent.so", "scene"],
]
STDIN = [
    (["decode", "-"], open(os.path.join(FIXTURES, "hist_process_request.hex"), "rb").read()),
    (["process", "-"], open(os.path.join(FIXTURES, "process3_template.json"), "rb").read()),
]


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    make_inputs(BEFORE)
    differing = []
    statuses = {}
    runs = [(args, None) for args in COMMANDS] + STDIN
    sides = (("before", BEFORE), ("after", AFTER))
    for side, _ in sides:
        os.makedirs(os.path.join(WORK, side))
    for n, (args, stdin) in enumerate(runs):
        results = []
        for side, tool in sides:
            out_dir = os.path.join(WORK, side)
            status, out, err = tool_run(tool, args, out_dir, stdin)
            # The paths of the build and of the outputs are not the tool's to keep.
            places = [(out_dir.encode(), b"OUT"), (os.path.dirname(tool).encode(), b"BUILD")]
            for place, name in places:
                out, err = out.replace(place, name), err.replace(place, name)
            results.append((status, normalised("", out), normalised("", err)))
        statuses[results[0][0]] = statuses.get(results[0][0], 0) + 1
        if os.environ.get("SAME_OUTPUTS_SHOW"):
            print(f"run {n}: exit {results[0][0]}: tarnek {' '.join(args)}")
        if results[0] != results[1]:
            differing.append(f"tarnek {' '.join(args)} (run {n})")
            if os.environ.get("SAME_OUTPUTS_SHOW"):
                for a, b in zip(results[0], results[1]):
                    if a != b:
                        print(f"run {n}:\n--- before\n{a!r}\n--- after\n{b!r}")
    # The files every command wrote, each under its own name.
    written = [sorted(os.listdir(os.path.join(WORK, side))) for side, _ in sides]
    if written[0] != written[1]:
        differing.append(f"the files written: {written[0]} against {written[1]}")
    for name in written[0]:
        if name in written[1] and len({normalised(name, open(os.path.join(WORK, side, name), "rb").read())
                                       for side, _ in sides}) != 1:
            differing.append(f"the file {name}")
    exits = ", ".join(f"{count} exit {status}" for status, count in sorted(statuses.items()))
    print(f"same_outputs: {len(runs)} commands ({exits}) and {len(written[0])} files, {len(differing)} differing")
    for d in differing:
        print("  differs: " + d)
    sys.exit(1 if differing else 0)

if __name__ == "__main__":
    main()
