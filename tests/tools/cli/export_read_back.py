#!/usr/bin/env python3
"""tarnek export read back with pandas (CSV) and h5py (HDF5), against the datagrams themselves.

    export_read_back.py TARNEK WORK_DIR

Records a short demo (packed, with its capture beside it), exports the recording and the capture as CSV
and as HDF5, and reads them back: every frame's rows, results, histogram, DMAX and configuration must be
what `tarnek decode` reads in its request and reply, every column of the HDF5 tables must carry its unit,
and the tables must read into pandas as the CSV does. Run it with Debian's /usr/bin/python3, which has
h5py and pandas (scripts/install-deps.sh tools); where either is missing it says so and exits 77, which
CTest counts as skipped.
"""
import json
import math
import os
import shutil
import subprocess
import sys

try:
    import h5py
    import pandas as pd
except ImportError as missing:
    print(f"skipped: {missing.name} is not installed for {sys.executable} "
          "(Debian's python3-h5py and python3-pandas: scripts/install-deps.sh tools)")
    sys.exit(77)

TOOL, WORK = sys.argv[1], sys.argv[2]
SCENES = ["near-to-far", "two-targets", "no-target"]
GENERATIONS = [2, 4]
FRAMES = 4
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def path(name):
    return os.path.join(WORK, name)


def tool(*args):
    result = subprocess.run([TOOL, *args], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"tarnek {' '.join(args)} failed ({result.returncode}): {result.stderr}")
    return result.stdout


def decoded_frames(source):
    """The histogram-processing exchanges of `tarnek decode SOURCE`: request and reply, in order."""
    lines = [json.loads(line) for line in tool("decode", path(source)).splitlines()]
    requests = {}
    frames = []
    for line in lines:
        if line["kind"] == "request":
            requests[line["exchange"]] = line
        elif line["kind"] == "reply" and line["datagram"]["ipp_header"]["process_no"] == 1:
            frames.append((requests[line["exchange"]], line))
    return frames


def expected_places():
    """Where each frame of the demo stands: generation, scene, frame within the scene."""
    return [(g, s, f) for g in GENERATIONS for s in SCENES for f in range(FRAMES)]


def targets_of(reply):
    results = reply["datagram"]["outputs"]["results"]
    return results["entries"][:results["entry_count"]], results["ambient_dmax"]


def check_csv(name, frames, places, capture):
    table = pd.read_csv(path(name))
    check(list(table["frame"].unique()) == list(range(1, len(frames) + 1)), f"{name}: the frames are not 1 to {len(frames)}")
    for k, (request, reply) in enumerate(frames, start=1):
        rows = table[table["frame"] == k]
        entries, dmax = targets_of(reply)
        generation = request["datagram"]["arguments"]["config"]["algo_generation"]
        check(len(rows) == max(1, len(entries)), f"{name} frame {k}: {len(rows)} rows for {len(entries)} targets")
        check(all(rows["generation"] == generation), f"{name} frame {k}: generation")
        if capture:
            check(all(rows["capture_frame"] == request["frame"]), f"{name} frame {k}: capture frame")
            check(all(rows["time_s"].notna()) and all(rows["truth_known"] == 0), f"{name} frame {k}: time or truth")
        else:
            g, scene, f = places[k - 1]
            check(all(rows["scene"] == scene) and all(rows["scene_frame"] == f) and generation == g,
                  f"{name} frame {k}: not generation {g}, {scene}, frame {f}")
            check(all(rows["truth_known"] == 1), f"{name} frame {k}: truth not known")
        if not entries:
            check(rows["target"].isna().all(), f"{name} frame {k}: a target where the reply has none")
            continue
        for (_, row), entry in zip(rows.iterrows(), entries):
            for column, field in [("range_mm", "peak_range_mm"), ("sigma", "sigma"), ("range_status", "range_status"),
                                  ("signal_events", "signal_events"), ("ambient_events", "ambient_events"),
                                  ("peak_signal_rate", "peak_signal_rate"), ("window_bins", "window_bins")]:
                check(row[column] == entry[field], f"{name} frame {k} target {row['target']}: {column} {row[column]}, "
                                                   f"the reply {entry[field]}")
            check(row["sigma_mm"] == entry["sigma"] / 32, f"{name} frame {k}: sigma_mm")
            if generation == 2:
                check(math.isnan(row["low_range_mm"]) and math.isnan(row["ambient_dmax_0_mm"]),
                      f"{name} frame {k}: generation 2 fields not empty")
            else:
                check(row["low_range_mm"] == entry["low_range_mm"] and row["start_bin"] == entry["start_bin"],
                      f"{name} frame {k}: phase bounds or pulse bins")
                check([row[f"ambient_dmax_{i}_mm"] for i in range(5)] == dmax, f"{name} frame {k}: DMAX")
    return table


def check_hdf5(name, frames, places, csv, capture):
    with h5py.File(path(name), "r") as f:
        for table in ["frames", "truth", "results", "configuration/config", "configuration/dmax_config",
                      "configuration/dmax_calibration"]:
            members = f[table].dtype.names
            missing = [m for m in members if not f[table].attrs.get(m)]
            check(not missing, f"{name} {table}: no units for {missing}")
        check(f["histograms"].attrs["units"] == "events per bin" and f["ambient_dmax"].attrs["units"] == "mm",
              f"{name}: units of the arrays")
        check(f["histograms"].shape == (len(frames), 24), f"{name}: histograms {f['histograms'].shape}")
        scenes = list(f["scenes"].asstr()[:])
        table = f["frames"][:]
        results = pd.DataFrame(f["results"][:])
        config = f["configuration/config"][:]
        for k, (request, reply) in enumerate(frames):
            arguments = request["datagram"]["arguments"]
            check(list(f["histograms"][k]) == arguments["histogram"]["bin_data"], f"{name} frame {k + 1}: histogram")
            for field in config.dtype.names:
                check(config[k][field].tolist() == arguments["config"][field], f"{name} frame {k + 1}: config.{field}")
            entries, dmax = targets_of(reply)
            check(table[k]["frame"] == k + 1 and table[k]["targets"] == len(entries), f"{name} frame {k + 1}: frames row")
            if table[k]["generation"] != 2:
                check(list(f["ambient_dmax"][k]) == dmax, f"{name} frame {k + 1}: DMAX")
            if not capture:
                g, scene, frame = places[k]
                check(scenes[table[k]["scene"]] == scene and table[k]["scene_frame"] == frame,
                      f"{name} frame {k + 1}: scene")
            else:
                check(table[k]["capture_frame"] == request["frame"] and table[k]["time_known"] == 1,
                      f"{name} frame {k + 1}: capture frame or time")
        # The results table read into pandas is the CSV's rows of targets.
        targets = csv[csv["target"].notna()].reset_index(drop=True)
        check(len(results) == len(targets), f"{name}: {len(results)} results, the CSV {len(targets)} targets")
        for column in ["frame", "target", "range_mm", "sigma", "range_status", "signal_events", "ambient_events"]:
            check(list(results[column]) == list(targets[column].astype(int)), f"{name}: results.{column} against the CSV")
        check(results["detects_mm"].fillna(-1).tolist() == targets["detects_mm"].fillna(-1).tolist(),
              f"{name}: results.detects_mm against the CSV")


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    tool("demo", "--scenes", ",".join(SCENES), "--frames", str(FRAMES), "--generation",
         ",".join(map(str, GENERATIONS)), "--record", path("run.tkr"), "--capture", path("run.pcap"))
    places = expected_places()
    for source, capture in [("run.tkr", False), ("run.pcap", True)]:
        frames = decoded_frames(source)
        check(len(frames) == len(places), f"{source}: {len(frames)} frames, want {len(places)}")
        tool("export", path(source), "-o", path(source + ".csv"))
        tool("export", path(source), "-o", path(source + ".h5"))
        csv = check_csv(source + ".csv", frames, places, capture)
        check_hdf5(source + ".h5", frames, places, csv, capture)
    print(f"{len(failures)} failed" if failures else "export read back: every check passed")
    sys.exit(1 if failures else 0)


main()
