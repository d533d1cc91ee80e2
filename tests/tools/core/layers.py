#!/usr/bin/env python3
"""The tool's core is in layers, and the command line stands on top of it.

    layers.py TOOLS_DIR

Each part of tools/core/ includes only its own headers and those of the parts below it, and nothing of
tools/cli/: common, files, wire, driver, scene, capture, process, analysis, explain, characterise,
pictures, compare, and on top the report, replay, the demo and the export, which include none of each other. The core also names no command-line
parser. One line per include that breaks this, and exit 1.
"""
import os
import re
import sys

ORDER = ["common", "files", "wire", "driver", "scene", "capture", "process", "analysis", "explain", "characterise",
         "pictures", "compare"]
TOP = ["report", "replay", "demo", "export"]
RANK = {part: n for n, part in enumerate(ORDER)}
RANK.update({part: len(ORDER) for part in TOP})

core = os.path.join(sys.argv[1], "core")
broken = []
parts = sorted(p for p in os.listdir(core) if os.path.isdir(os.path.join(core, p)))
unknown = [p for p in parts if p not in RANK]
if unknown:
    broken.append(f"parts without a layer: {', '.join(unknown)} (name them in {__file__})")
for part in parts:
    for name in sorted(os.listdir(os.path.join(core, part))):
        if not name.endswith((".h", ".cpp")):
            continue
        path = os.path.join(core, part, name)
        text = open(path, encoding="utf-8").read()
        if re.search(r"#include <CLI/|\bCLI::", text):
            broken.append(f"tools/core/{part}/{name}: uses the command-line parser")
        for included in re.findall(r'#include "tools/([^"]+)"', text):
            where = f"tools/core/{part}/{name} includes tools/{included}"
            if included.startswith("cli/"):
                broken.append(f"{where}: the core includes the command line")
                continue
            other = included.split("/")[1]
            if other == part or other not in RANK:
                continue
            if other in TOP and part in TOP:
                broken.append(f"{where}: a part beside it, not below it")
            elif RANK[other] > RANK.get(part, -1):
                broken.append(f"{where}: a part above it")
for line in broken:
    print(line)
sys.exit(1 if broken else 0)
