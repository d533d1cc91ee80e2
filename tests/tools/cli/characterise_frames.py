#!/usr/bin/env python3
"""The numbers of `tarnek characterise` recomputed from its per-frame table alone.

    characterise_frames.py TARNEK WORK_DIR

Runs a small grid (both crosstalk settings, every generation) with every table written, then rebuilds
each cell (detection with its 95 % Wilson interval, false targets per frame, bias, spread, mean sigma,
ambient DMAX) and the maximum-range table from the frames, with the standard library only, and checks
them against the cell and range tables and the JSON. Also: the same run on 1 and 4 threads writes the
same bytes. One line per difference, and exit 1.
"""
import csv
import json
import math
import os
import shutil
import subprocess
import sys

TOOL, WORK = sys.argv[1], sys.argv[2]
Z = 1.959963984540054
KEYS = ["distance_mm", "reflectance_percent", "ambient_per_bin", "generation", "crosstalk"]
failures = []


def fail(what):
    failures.append(what)
    print("FAIL: " + what)


def run(out_dir, threads):
    os.makedirs(out_dir)
    names = {"--json": "all.json", "--csv": "cells.csv", "--range-csv": "range.csv", "--frames-csv": "frames.csv",
             "--bias-svg": "bias.svg", "--detection-svg": "detection.svg", "--range-svg": "range.svg"}
    args = [TOOL, "characterise", "--distances", "500:4500:1000", "--reflectances", "5,50", "--ambients",
            "200,5000", "--crosstalk", "both", "--frames", "12", "--seed", "3", "--threads", str(threads)]
    for option, name in names.items():
        args += [option, os.path.join(out_dir, name)]
    p = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    if p.returncode != 0:
        fail(f"characterise exited {p.returncode}: {p.stderr.decode(errors='replace')}")
        sys.exit(1)
    if p.stdout or p.stderr:
        fail("characterise wrote to the terminal with every output named (and no terminal for a progress bar)")
    return {name: open(os.path.join(out_dir, name), "rb").read() for name in names.values()}


def rows(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def wilson(k, n):
    if n == 0:
        return 0.0, 0.0, 1.0
    p = k / n
    d = 1 + Z * Z / n
    c = (p + Z * Z / (2 * n)) / d
    h = Z / d * math.sqrt(p * (1 - p) / n + Z * Z / (4 * n * n))
    return p, (0.0 if k == 0 else c - h), (1.0 if k == n else c + h)


def close(a, b, what):
    if not math.isclose(a, b, rel_tol=1e-8, abs_tol=1e-8):
        fail(f"{what}: table {a}, recomputed {b}")


def recompute_cells(frames):
    cells = {}
    for f in frames:
        key = tuple(f[k] for k in KEYS)
        c = cells.setdefault(key, {"frames": set(), "targets": 0, "detected": 0, "biased": 0, "false": {},
                                   "errors": [], "sigmas": [], "dmax": {}})
        c["frames"].add(f["frame"])
        c["false"][f["frame"]] = int(f["false_targets"])
        c["dmax"][f["frame"]] = int(f["ambient_dmax_mm"])
        c["targets"] += 1
        c["detected"] += f["outcome"] == "detected"
        c["biased"] += f["outcome"] == "biased_miss"
        if f["reported_mm"] != "":
            c["errors"].append(int(f["reported_mm"]) - float(f["true_mm"]))
            if f["sigma_mm"] != "":
                c["sigmas"].append(float(f["sigma_mm"]))
        elif f["outcome"] != "missed":
            fail(f"{key} frame {f['frame']}: {f['outcome']} without a report")
    return cells


def check_cell(key, row, c):
    n = len(c["frames"])
    what = "cell " + ",".join(key)
    if int(row["frames"]) != n or int(row["true_targets"]) != c["targets"]:
        fail(f"{what}: {row['frames']} frames, {row['true_targets']} targets; the frames hold {n}, {c['targets']}")
    if int(row["detected"]) != c["detected"] or int(row["biased_misses"]) != c["biased"]:
        fail(f"{what}: detected {row['detected']}, biased {row['biased_misses']}; recomputed {c['detected']}, "
             f"{c['biased']}")
    p, low, high = wilson(c["detected"], c["targets"])
    close(float(row["detection"]), p, what + " detection")
    close(float(row["detection_low"]), low, what + " detection_low")
    close(float(row["detection_high"]), high, what + " detection_high")
    close(float(row["false_per_frame"]), sum(c["false"].values()) / n, what + " false_per_frame")
    errors = c["errors"]
    if int(row["assigned"]) != len(errors):
        fail(f"{what}: {row['assigned']} assigned, the frames hold {len(errors)}")
    mean = sum(errors) / len(errors) if errors else 0.0
    spread = math.sqrt(sum((e - mean) ** 2 for e in errors) / (len(errors) - 1)) if len(errors) > 1 else 0.0
    close(float(row["bias_mm"]), mean, what + " bias_mm")
    close(float(row["spread_mm"]), spread, what + " spread_mm")
    sigmas = c["sigmas"]
    close(float(row["mean_sigma_mm"]), sum(sigmas) / len(sigmas) if sigmas else 0.0, what + " mean_sigma_mm")
    close(float(row["ambient_dmax_mm"]), sum(c["dmax"].values()) / n, what + " ambient_dmax_mm")


def recompute_range(cell_rows):
    groups = {}
    for r in cell_rows:
        g = (r["reflectance_percent"], r["ambient_per_bin"], r["generation"], r["crosstalk"])
        groups.setdefault(g, []).append(r)
    out = {}
    for g, members in groups.items():
        members.sort(key=lambda r: float(r["distance_mm"]))
        frames = sum(int(r["frames"]) for r in members)
        dmax = sum(float(r["ambient_dmax_mm"]) * int(r["frames"]) for r in members) / frames
        levels = {}
        for level in (0.9, 0.5):
            i = 0
            while i < len(members) and not float(members[i]["detection"]) >= level:
                i += 1
            if i == len(members):
                levels[level] = ("", "", "no")
                continue
            start = members[i]["distance_mm"]
            last = start
            while i < len(members) and float(members[i]["detection"]) >= level:
                last = members[i]["distance_mm"]
                i += 1
            levels[level] = (start, last, "yes" if i == len(members) else "no")
        out[g] = (levels, dmax)
    return out


def check_range(range_rows, cell_rows):
    want = recompute_range(cell_rows)
    if len(range_rows) != len(want):
        fail(f"{len(range_rows)} maximum-range rows, {len(want)} groups of cells")
    for r in range_rows:
        g = (r["reflectance_percent"], r["ambient_per_bin"], r["generation"], r["crosstalk"])
        levels, dmax = want[g]
        for level, name in ((0.9, "90"), (0.5, "50")):
            got = (r["from_mm_" + name], r["max_mm_" + name], r["beyond_grid_" + name])
            if got != levels[level]:
                fail(f"range {g} at {name} %: table {got}, recomputed {levels[level]}")
        close(float(r["ambient_dmax_mm"]), dmax, f"range {g} ambient_dmax_mm")


def check_json(doc, cell_rows):
    if len(doc["cells"]) != len(cell_rows):
        fail(f"JSON: {len(doc['cells'])} cells, the CSV {len(cell_rows)}")
    for j, r in zip(doc["cells"], cell_rows):
        if [str(j[k]) for k in ("generation", "crosstalk")] != [r["generation"], r["crosstalk"]]:
            fail(f"JSON cell {j} is not CSV cell {r}")
        for name in ("detection", "detection_low", "detection_high", "bias_mm", "spread_mm", "mean_sigma_mm"):
            close(float(r[name]), j[name], f"JSON {name}")
    if "Wilson" not in doc["rules"] or "95 %" not in doc["rules"]:
        fail("JSON: the rules do not say the interval is Wilson's at 95 %")


shutil.rmtree(WORK, ignore_errors=True)
one = run(os.path.join(WORK, "one"), 1)
four = run(os.path.join(WORK, "four"), 4)
for name in one:
    if one[name] != four[name]:
        fail(f"{name}: 1 and 4 threads wrote different bytes")

d = os.path.join(WORK, "one")
frames = rows(os.path.join(d, "frames.csv"))
cell_rows = rows(os.path.join(d, "cells.csv"))
cells = recompute_cells(frames)
if len(cells) != len(cell_rows) or len(cell_rows) != 5 * 2 * 2 * 3 * 2:
    fail(f"{len(cell_rows)} cells in the table, {len(cells)} in the frames, 120 in the grid")
for row in cell_rows:
    key = tuple(row[k] for k in KEYS)
    if key not in cells:
        fail(f"cell {key} has no frames")
        continue
    check_cell(key, row, cells[key])
check_range(rows(os.path.join(d, "range.csv")), cell_rows)
check_json(json.loads(one["all.json"]), cell_rows)
# The grid must not be trivial: some cells found, some missed, some reports biased or sigma-less.
detections = [float(r["detection"]) for r in cell_rows]
if not (min(detections) == 0.0 and max(detections) == 1.0 and any(0 < p < 1 for p in detections)):
    fail(f"the grid's detections do not span 0 to 1: {sorted(set(detections))}")
for name in ("bias.svg", "detection.svg", "range.svg"):
    if not one[name].startswith(b"<svg") and b"<svg" not in one[name][:200]:
        fail(f"{name} is no SVG picture")
print(f"{len(frames)} frames, {len(cell_rows)} cells recomputed" + (f"; {len(failures)} differences" if failures else ""))
sys.exit(1 if failures else 0)
