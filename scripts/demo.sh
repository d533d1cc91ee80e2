#!/usr/bin/env bash
# The main job on a fresh Debian machine: installs what it needs, builds the library and the tarnek
# tool, and runs `tarnek demo` with its defaults. Arguments are passed on to the demo, e.g.
#   scripts/demo.sh --scenes near-to-far --frames 30 --record run.jsonl
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh tools

dir=build/demo
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNEK_BUILD_TESTS=OFF -DTARNEK_BUILD_TOOLS=ON
# Everything the package installs (library, tool, kernel double and player), so that
# `cmake --install build/demo` works after the demo.
cmake --build "$dir" -j "${TARNEK_JOBS:-$(nproc)}"
exec "$dir/tarnek" demo "$@"
