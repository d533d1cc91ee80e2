#!/usr/bin/env bash
# Runs the benchmarks of a build made with -DTARNEK_BUILD_BENCH=ON and reports their goals.
#   bench/run.sh BUILD_DIR [--smoke] [extra Google Benchmark flags...]
# --smoke runs every benchmark briefly (CI); without it each runs long enough for stable figures.
# Timing goals are reported, not enforced. tarnek_service_resources exits non-zero when the service
# thread allocates during its 100,000 requests or its stack high-water mark passes 64 KiB, and the
# instruction counts of scripts/process_cost.sh when a request passes its bound; then so does this script.
set -euo pipefail
cd "$(dirname "$0")/.."

build=$1
shift
flags=()
if [ "${1:-}" = "--smoke" ]; then
  shift
  flags+=(--benchmark_min_time=0.02)
else
  flags+=(--benchmark_min_time=0.5 --benchmark_repetitions=5 --benchmark_report_aggregates_only=true)
fi
flags+=("$@")

status=0
for exe in "$build/bench/tarnek_bench_processing" "$build/bench/tarnek_bench_service"; do
  echo "--- ${exe##*/}"
  "$exe" "${flags[@]}" 2>/dev/null || status=1
done
# Instructions per request of direct calls of the processing driver (callgrind): the realistic request of
# generation 3 with compensation at most 28,000, and no request, constructed or found by the search
# (bench/costliest), above 5 times it. The counts do not depend on the machine's load: enforced.
if [ -x "$build/bench/tarnek_process_cost" ]; then
  echo "--- tarnek_process_cost"
  scripts/process_cost.sh "$build" --realistic --constructed --reference-at-most=28000 --limit=5 bench/costliest |
    grep -v '^  its fields' || status=1
fi
echo "--- tarnek_service_resources"
# The service logs its start and stop on standard error; the figures go to standard output.
"$build/bench/tarnek_service_resources" fuzz/corpus/message 2>/dev/null || status=1
# The report of a long recording, when the build has the tool.
if [ -x "$build/tarnek" ] && [ -x "$build/bench/tarnek_measure" ]; then
  echo "--- report_bench.sh"
  bench/report_bench.sh "$build" || status=1
fi
# The default characterisation grid, on 1, 2 and 4 threads.
if [ -x "$build/tarnek" ] && [ -x "$build/bench/tarnek_measure" ]; then
  echo "--- characterise_bench.sh"
  bench/characterise_bench.sh "$build" || status=1
fi
exit $status
