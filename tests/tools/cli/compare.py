#!/usr/bin/env python3
"""tarnek compare on two configurations and on two builds that differ in one rounding.

    compare.py TARNEK LIBRARY SOURCE_DIR WORK_DIR

- identical sides (one build, or the same build from a copy at another path) give no change and exit 0,
  also under --fail-if-worse;
- a lower max_sigma costs generation 2 its detections (its sigma limit rejects them) and leaves
  generations 3 and 4 as they were; --fail-if-worse names the rows and exits 1; the same change from a
  JSON file of overrides gives the same comparison; every row's figures agree with its counts;
- a second build from a copy of the source tree whose range conversion rounds the distance in mm to the
  nearest instead of truncating it loads beside the first (same soname, RTLD_LOCAL) and moves reported
  ranges by 0 or +1 mm: bias grows by 0 to 1 mm per row, the results of most frames differ, no verdict
  changes, and a gate that allows 1 mm passes;
- over a characterisation grid (--grid with characterise's grid options): identical sides give no change and
  exit 0; A's cells are those tarnek characterise gives for the same grid; the lower max_sigma drops
  generation 2's cells and no other, counted frame by frame, with a page of both sides' characterisation
  pictures; the second build moves every cell's bias by 0 to +1 mm and changes no verdict;
- bad tolerances and bad --set words are usage errors (exit 2), as are grid options without --grid and an
  input beside --grid.
"""
import json
import os
import shutil
import subprocess
import sys

from tool_checks import ToolChecks

TOOL, LIBRARY, SOURCE, WORK = (os.path.abspath(a) for a in sys.argv[1:5])
checks = ToolChecks(TOOL, WORK)
check, run, path, failures = checks.check, checks.run, checks.path, checks.failures


def comparison(args, want=0):
    out = path("comparison.json")
    if os.path.exists(out):
        os.remove(out)
    result = run(["compare"] + args + ["--json", out], want)
    with open(out) as f:
        return json.load(f), result


def rows_agree_with_counts(c, what):
    for row in c["rows"]:
        row.setdefault("scene", row.get("cell"))
        for side in ("a", "b"):
            r = row[side]
            want = r["detected"] / r["true_targets"] if r["true_targets"] else 0
            check(abs(r["detection"] - want) < 1e-12, f"{what}: {row['scene']} {side}: detection {r['detection']}, "
                  f"counts give {want}")
            check(r["detected"] + r["biased_misses"] <= r["true_targets"], f"{what}: {row['scene']}: more outcomes "
                  "than true targets")
            check(r["assigned"] == r["detected"] + r["biased_misses"], f"{what}: {row['scene']} {side}: "
                  f"{r['assigned']} assigned, {r['detected']} + {r['biased_misses']} outcomes")


def identical_sides():
    c, result = comparison([RECORDING, "--fail-if-worse", "detection=0%"])
    check(c["results_differ"] == 0 and c["changed_frames"] == 0 and not c["worse"], f"identical sides: {c}")
    check("not worse than detection=0%" in result.stdout, "identical sides: the gate's verdict is missing")
    for row in c["rows"]:
        check(row["a"] == row["b"], f"identical sides: {row['scene']} differs")
    copy = path("copy/tarnek_driver.so")
    os.makedirs(os.path.dirname(copy), exist_ok=True)
    shutil.copy(LIBRARY, copy)
    c, _ = comparison([RECORDING, "--library", LIBRARY, "--library", copy, "--fail-if-worse", "detection=0%"])
    check(c["results_differ"] == 0 and c["changed_frames"] == 0, "a copy of the build at another path compares unequal")
    check(c["a"]["name"] != c["b"]["name"], "two builds at two paths are not named apart")
    c, _ = comparison([CAPTURE])
    check(c["frames"] > 0 and c["results_differ"] == 0, f"identical sides on a capture: {c['frames']} frames, "
          f"{c['results_differ']} differ")


def two_configurations():
    c, result = comparison([RECORDING, "--set", "config.max_sigma=60", "--fail-if-worse", "detection=1%,bias=5mm"], 1)
    rows_agree_with_counts(c, "max_sigma 60")
    for row in c["rows"]:
        a, b = row["a"], row["b"]
        if row["generation"] == 2 and a["true_targets"] > 0:
            check(b["detected"] == 0 and a["detected"] > 0, f"max_sigma 60: generation 2 {row['scene']} still "
                  f"detects {b['detected']} of {b['true_targets']}")
            check(any(line.startswith(f"{row['scene']}, generation 2: detection") for line in c["worse"]),
                  f"max_sigma 60: {row['scene']} generation 2 is not named worse")
        if row["generation"] != 2:
            check(a["detected"] == b["detected"], f"max_sigma 60: generation {row['generation']} {row['scene']} "
                  "changed its detections")
    check(c["changed_frames"] > 0 and c["changes"], "max_sigma 60: no frame changed its verdict")
    check("worse than detection=1%,bias=5mm:" in result.stdout, "max_sigma 60: the gate does not say it failed")
    check(all(ch["generation"] == 2 for ch in c["changes"]), "max_sigma 60: a frame of generation 3 or 4 changed")
    overrides = path("overrides.json")
    with open(overrides, "w") as f:
        json.dump({"config": {"max_sigma": 60}}, f)
    again, _ = comparison([RECORDING, "--overrides", overrides])
    check(again["rows"] == c["rows"] and again["changed_frames"] == c["changed_frames"],
          "the overrides file does not give what --set gives")
    # The same change on both sides is no change.
    same, _ = comparison([RECORDING, "--set", "config.max_sigma=60", "--set-a", "config.max_sigma=60"])
    check(same["results_differ"] == 0, "the same --set on both sides gives a difference")
    page = path("compare.html")
    run(["compare", RECORDING, "--set", "config.max_sigma=60", "--page", page])
    html = open(page).read()
    check(html.count("<svg") == 3 and "B, generation 2" in html and "A, generation 2" in html,
          "the page does not overlay both sides' sweeps per generation")


def patched_build():
    copy, build = path("patched/source"), path("patched/build")
    shutil.rmtree(path("patched"), ignore_errors=True)
    ignore = shutil.ignore_patterns("build", ".git", "build-*")
    shutil.copytree(SOURCE, copy, ignore=ignore)
    conversions = os.path.join(copy, "arithmetic/conversions.cpp")
    text = open(conversions).read()
    rounding = "div_i64(distance * int64_t{kPllToMmFactor}, int64_t{1} << 22)"
    if not check(text.count(rounding) == 1, "the range conversion's rounding is not where the test patches it"):
        return
    with open(conversions, "w") as f:
        f.write(text.replace(rounding, "div_i64(distance * int64_t{kPllToMmFactor} + (int64_t{1} << 21), int64_t{1} << 22)"))
    jobs = os.environ.get("TARNEK_JOBS", "4")
    for cmd in (["cmake", "-S", copy, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                 "-DTARNEK_BUILD_TESTS=OFF", "-DTARNEK_BUILD_TOOLS=OFF"],
                ["cmake", "--build", build, "--target", "tarnek_driver", "-j", jobs]):
        result = subprocess.run(cmd, capture_output=True, text=True)
        if not check(result.returncode == 0, f"{' '.join(cmd)}: {result.stdout[-2000:]}{result.stderr[-2000:]}"):
            return
    patched = os.path.join(build, "tarnek_driver.so")
    grid_patched(patched)
    c, result = comparison([RECORDING, "--library", LIBRARY, "--library", patched, "--fail-if-worse",
                            "bias=1mm,spread=1mm,detection=0%,false=0"])
    rows_agree_with_counts(c, "patched rounding")
    check(c["results_differ"] > c["frames"] // 2, f"patched rounding: only {c['results_differ']} of {c['frames']} "
          "frames differ")
    check(c["changed_frames"] == 0, f"patched rounding: {c['changed_frames']} verdicts changed")
    for row in c["rows"]:
        a, b = row["a"], row["b"]
        if a["assigned"] > 0:
            shift = b["bias_mm"] - a["bias_mm"]
            check(-1e-9 <= shift <= 1 + 1e-9, f"patched rounding: {row['scene']} generation {row['generation']}: "
                  f"bias moved by {shift} mm")
    check(not c["worse"], f"patched rounding: worse than 1 mm: {c['worse']}")
    check("results differ in" in result.stdout and c["a"]["name"] != c["b"]["name"], "patched rounding: the sides")
    # Swapped, the gate at 0 mm holds the rows whose |bias| grows.
    c, _ = comparison([RECORDING, "--library", LIBRARY, "--library", patched, "--fail-if-worse", "bias=0mm,spread=1mm"],
                      1 if any(abs(r["b"]["bias_mm"]) > abs(r["a"]["bias_mm"]) for r in c["rows"]) else 0)
    c, _ = comparison([CAPTURE, "--library", LIBRARY, "--library", patched])
    # Without truth a frame's verdict is its reported targets: a range 1 mm off changes it.
    check(0 < c["changed_frames"] <= c["results_differ"],
          f"patched rounding on a capture: {c['changed_frames']} verdicts changed, {c['results_differ']} results differ")
    check(all(" mm st " in ch["a"] for ch in c["changes"]), "patched rounding on a capture: a verdict is not the "
          "reported targets")


GRID = ["--grid", "--distances", "500:3000:500", "--reflectances", "5,50", "--ambients", "1000", "--frames", "20",
        "-g", "2,3", "--crosstalk", "both", "--threads", "4"]


def grid_identical_and_configurations():
    c, result = comparison(GRID + ["--fail-if-worse", "detection=0%,bias=0mm,spread=0mm,false=0,changed=0"])
    check(c["rows_of"] == "cell" and len(c["rows"]) == 6 * 2 * 2 * 2, f"grid: {len(c['rows'])} rows")
    check(c["frames"] == len(c["rows"]) * 20 and c["results_differ"] == 0 and c["changed_frames"] == 0
          and not c["worse"], "grid, identical sides: a change")
    check(all(row["a"] == row["b"] and row["changed_frames"] == 0 for row in c["rows"]), "grid, identical sides: a row differs")
    check(c["grid"]["distances_mm"] == [500, 1000, 1500, 2000, 2500, 3000], f"grid: its axes {c['grid']}")
    # A's cells are those of characterise on the same grid.
    cells = path("cells.json")
    run(["characterise"] + GRID[1:] + ["--json", cells])
    with open(cells) as f:
        by_key = {(x["distance_mm"], x["reflectance_percent"], x["generation"], x["crosstalk"]): x for x in json.load(f)["cells"]}
    for row in c["rows"]:
        d, r = row["cell"].split(" mm, ")[0], row["cell"].split(" mm, ")[1].split(" %")[0]
        x = by_key[(float(d), float(r), row["generation"], "on" if row["cell"].endswith("crosstalk on") else "off")]
        check((row["a"]["detected"], row["a"]["true_targets"], row["a"]["assigned"], row["a"]["refused"]) ==
              (x["detected"], x["true_targets"], x["assigned"], x["failed_frames"]) and
              abs(row["a"]["bias_mm"] - x["bias_mm"]) < 1e-9, f"grid: {row['cell']} is not characterise's cell")
    c, result = comparison(GRID + ["--set", "config.max_sigma=60", "--fail-if-worse", "detection=1%", "--max-listed",
                                   "5"], 1)
    rows_agree_with_counts(c, "grid, max_sigma 60")
    for row in c["rows"]:
        a, b = row["a"], row["b"]
        if row["generation"] == 2:
            check(b["assigned"] == 0 and row["changed_frames"] == a["assigned"], f"grid, max_sigma 60: {row['cell']} "
                  f"keeps {b['assigned']} reports, {row['changed_frames']} of {a['assigned']} frames changed")
        else:
            check(a == b or (a["detected"], a["assigned"]) == (b["detected"], b["assigned"]),
                  f"grid, max_sigma 60: generation 3 {row['cell']} changed")
            check(row["changed_frames"] == 0, f"grid, max_sigma 60: generation 3 {row['cell']} changed its verdicts")
    check(c["changed_frames"] == sum(row["changed_frames"] for row in c["rows"]) > 0 and len(c["changes"]) == 5,
          "grid, max_sigma 60: the changed frames are not counted per cell")
    check(any(line.endswith("allowed 1.0") and ", generation 2: detection" in line for line in c["worse"]),
          f"grid, max_sigma 60: worse {c['worse']}")
    check("frames whose verdict changed (A, then B), in " in result.stdout and "(seed " in result.stdout,
          "grid, max_sigma 60: the changed frames are not listed with their seeds")
    page = path("grid.html")
    run(["compare"] + GRID + ["--set", "config.max_sigma=60", "--page", page])
    html = open(page).read()
    check(html.count("<svg") == 3 and html.count('class="curve-b"') > 0 and "B: wide pale line" in html
          and "Outcomes per cell" in html, "grid: the page does not overlay both sides' characterisation pictures")


def grid_patched(patched):
    c, result = comparison(GRID + ["--library", LIBRARY, "--library", patched, "--fail-if-worse",
                                   "bias=1mm,spread=1mm,detection=0%,false=0"])
    rows_agree_with_counts(c, "grid, patched rounding")
    check(c["results_differ"] > c["frames"] // 2 and c["changed_frames"] == 0 and not c["worse"],
          f"grid, patched rounding: {c['results_differ']} of {c['frames']} differ, {c['changed_frames']} changed, "
          f"worse {c['worse']}")
    for row in c["rows"]:
        if row["a"]["assigned"] > 0:
            shift = row["b"]["bias_mm"] - row["a"]["bias_mm"]
            check(-1e-9 <= shift <= 1 + 1e-9, f"grid, patched rounding: {row['cell']}: bias moved by {shift} mm")


def usage_errors():
    for args, text in ((["--fail-if-worse", "detection=lots"], "'lots' is not a number"),
                       (["--fail-if-worse", "speed=1"], "unknown outcome 'speed'"),
                       (["--fail-if-worse", "bias=-1mm"], "not a number of at least 0"),
                       (["--set", "max_sigma=120"], "expected RECORD.FIELD=VALUE"),
                       (["--set", "config.nope=1"], "nope"),
                       (["--library", LIBRARY, "--library", LIBRARY, "--library", LIBRARY], "at most two"),
                       (["--json", "-"], "--json - is standard output")):
        result = run(["compare", RECORDING] + args, 2)
        check(text in result.stderr, f"compare {' '.join(args)}: {result.stderr.strip()!r} does not say {text!r}")
    for args, text in (([RECORDING, "--distances", "500"], "--distances requires --grid"),
                       ([RECORDING, "--grid"], "excludes"),
                       ([], "name a recording or capture, or --grid"),
                       (["--grid", "--distances", "500,500"], "given twice"),
                       (["--grid", "--frames", "2", "--set", "config.nope=1"], "nope")):
        result = run(["compare"] + args, 2)
        check(text in result.stderr, f"compare {' '.join(args)}: {result.stderr.strip()!r} does not say {text!r}")


shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
RECORDING, CAPTURE = path("run.jsonl"), path("run.pcap")
run(["demo", "--frames", "3", "--seed", "5", "--record", RECORDING, "--capture", CAPTURE])
identical_sides()
two_configurations()
grid_identical_and_configurations()
usage_errors()
patched_build()
for failure in failures:
    print("FAIL:", failure)
print(f"compare: {len(failures)} failures")
sys.exit(1 if failures else 0)
