#!/usr/bin/env bash
# Benchmark of `tarnek characterise` on its default grid: 24 distances x 4 reflectances x 3 ambient levels
# x 3 generations x 100 frames (86,400 frames), every table and picture written, on 1, 2 and 4 threads.
#   bench/characterise_bench.sh [BUILD_DIR]
# BUILD_DIR must hold an optimised build of the tool and the benchmarks (-DTARNEK_BUILD_BENCH=ON); without
# one the script makes one (RelWithDebInfo) in build/bench-characterise. Goal: the default grid in under
# 10 s on 2 threads (a 2-core machine). Times are the median of three runs, reported and not enforced (the
# machine is shared).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-}
if [ -z "$build" ]; then
  scripts/install-deps.sh tools bench
  build=build/bench-characterise
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNEK_BUILD_BENCH=ON -DTARNEK_BUILD_TESTS=OFF \
    > /dev/null
  cmake --build "$build" -j "${TARNEK_JOBS:-4}" --target tarnek tarnek_measure
fi
tool=$build/tarnek
measure=$build/bench/tarnek_measure
work=$build/characterise-bench
rm -rf "$work"
mkdir -p "$work"

runs=3
median() { sort -n | sed -n "$(( ($1 + 1) / 2 ))p"; }
goal() { awk -v v="$1" -v g="$2" 'BEGIN { print (v <= g) ? "met" : "MISSED" }'; }

# seconds_on THREADS: the median wall time of $runs runs of the default grid on THREADS threads.
seconds_on() {
  : > "$work/times"
  for _ in $(seq $runs); do
    "$measure" "$tool" characterise --threads "$1" --json "$work/grid.json" --csv "$work/cells.csv" \
      --range-csv "$work/range.csv" --bias-svg "$work/bias.svg" --detection-svg "$work/detection.svg" \
      --range-svg "$work/range.svg" 2> "$work/err"
    tail -n 1 "$work/err" | awk '{print $2}' >> "$work/times"
  done
  median $runs < "$work/times"
}

one=$(seconds_on 1)
frames=$(($(tail -n +2 "$work/cells.csv" | wc -l) * 100))
two=$(seconds_on 2)
four=$(seconds_on 4)
printf 'default grid: %d cells, %d frames\n' $((frames / 100)) "$frames"
printf 'characterise, 1 thread:  %s s (%.0f frames/s)\n' "$one" "$(awk -v f="$frames" -v s="$one" 'BEGIN { print f / s }')"
printf 'characterise, 2 threads: %s s (goal 10 s: %s)\n' "$two" "$(goal "$two" 10)"
printf 'characterise, 4 threads: %s s\n' "$four"
