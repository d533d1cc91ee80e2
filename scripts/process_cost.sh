#!/usr/bin/env bash
# Instructions of direct calls of the histogram processing driver per request, counted by callgrind with
# lazy binding done, against the realistic generation-3 request with compensation; optionally a
# hill-climbing search for the costliest request.
#   scripts/process_cost.sh [BUILD_DIR] [tarnek_process_cost options and inputs...]
# BUILD_DIR (default build/callgrind) is configured as a GCC release build with the benchmarks when it does
# not exist yet (the figures of docs/performance.md are of such a build). Without
# inputs it counts the realistic and constructed requests, the committed costliest requests
# (bench/costliest/) and the driver inputs and process-1 datagrams of the fuzz corpora, and checks the
# bound of 5 times the reference. Examples:
#   scripts/process_cost.sh build/callgrind --climb=400 --keep=bench/costliest    (the search)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/callgrind}
shift $(( $# > 0 ? 1 : 0 ))
args=("$@")
if [ "${#args[@]}" -eq 0 ]; then
  args=(--realistic --constructed --limit=5 bench/costliest fuzz/corpus/xtalk_driver fuzz/corpus/message)
fi

scripts/install-deps.sh bench
# A build directory that exists is taken as it is configured (bench/run.sh passes its own).
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release \
    -DTARNEK_BUILD_BENCH=ON -DTARNEK_BUILD_TESTS=OFF -DTARNEK_BUILD_TOOLS=OFF > /dev/null
fi
cmake --build "$build" -j "${TARNEK_JOBS:-4}" --target tarnek_process_cost > /dev/null

out=$build/process-cost-out
rm -rf "$out"
mkdir -p "$out"
# Every symbol bound at load time, besides the uncounted call that precedes each counted one.
LD_BIND_NOW=1 valgrind --tool=callgrind --callgrind-out-file="$out/cg.%p" --collect-atstart=no \
  --toggle-collect=TARNEK_hist_process_data --log-file="$out/valgrind.log" \
  "$build/bench/tarnek_process_cost" --dumps="$out" --table="$out/counts.tsv" "${args[@]}"
