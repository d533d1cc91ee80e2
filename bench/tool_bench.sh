#!/usr/bin/env bash
# Benchmark of the tool's recordings: writing them, replaying them and opening the report of a long one.
#   bench/tool_bench.sh [BUILD_DIR] [--runs N]
# BUILD_DIR must hold an optimised build of the tool, the library and the benchmarks (-DTARNEK_BUILD_BENCH=ON);
# without one the script makes it in build/bench-tool, as RelWithDebInfo (-O2), the tool's test builds: at
# -O3 GCC 12 warns, falsely, of an uninitialised member in the sorting of the captures' exchanges.
#   - `tarnek demo --frames 2000` (30,000 requests) run bare, with --record run.tkr (packed, the default) and
#     with --record run.jsonl: the time recording adds to the demo and the file's size. Goal for the packed
#     recording: a tenth of the JSON lines or less, in time (of what they add in the same runs; before the
#     packed format they took 82 % of the demo's 6.3 s) and in size (a tenth of their 313 MB: 31.3 MB).
#   - `tarnek replay` of the run's capture and of its packed recording: at most 1.35 s each, a tenth of the
#     13.5 s of the replay before it streamed.
#   - the report of `tarnek demo --frames 20000` (300,000 requests) opened in headless Chromium: the page's
#     load event and its first drawn view, as the page records them from the start of the navigation, in
#     under 2 s.
# Figures are medians of N runs (default 3). Times are reported with their goals and not enforced (the
# machine's load changes them); the size goal, which it does not, fails the run when it is missed.
set -euo pipefail
cd "$(dirname "$0")/.."

build=""
runs=3
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    *) build=$1; shift ;;
  esac
done
if [ -z "$build" ]; then
  scripts/install-deps.sh tools bench browser
  build=build/bench-tool
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNEK_BUILD_BENCH=ON -DTARNEK_BUILD_TESTS=OFF \
    > /dev/null
  cmake --build "$build" -j "${TARNEK_JOBS:-4}" --target tarnek tarnek_measure tarnek_driver
fi
tool=$build/tarnek
measure=$build/bench/tarnek_measure
work=$build/tool-bench
rm -rf "$work"
mkdir -p "$work"

median() { sort -n | sed -n "$(( ($runs + 1) / 2 ))p"; }
goal() { awk -v v="$1" -v g="$2" 'BEGIN { print (v <= g) ? "met" : "MISSED" }'; }
megabytes() { awk -v b="$(stat -c %s "$1")" 'BEGIN { printf "%.1f", b / 1e6 }'; }
# timed NAME COMMAND...: the command's wall time in seconds (tarnek_measure), appended to $work/NAME.times.
timed() {
  local name=$1
  shift
  "$measure" "$@" > /dev/null 2> "$work/$name.err" || { cat "$work/$name.err" >&2; return 1; }
  tail -n 1 "$work/$name.err" | awk '{print $2}' >> "$work/$name.times"
}
median_of() { median < "$work/$1.times"; }

demo=(demo --frames 2000)
for _ in $(seq "$runs"); do
  timed bare "$tool" "${demo[@]}"
  timed packed "$tool" "${demo[@]}" --record "$work/run.tkr"
  timed jsonl "$tool" "${demo[@]}" --record "$work/run.jsonl"
done
"$tool" "${demo[@]}" --capture "$work/run.pcap" > /dev/null
bare_s=$(median_of bare)
packed_s=$(median_of packed)
jsonl_s=$(median_of jsonl)
added() { awk -v a="$1" -v b="$bare_s" 'BEGIN { d = a - b; printf "%.2f", d < 0 ? 0 : d }'; }
packed_add=$(added "$packed_s")
jsonl_add=$(added "$jsonl_s")
packed_bytes=$(stat -c %s "$work/run.tkr")

for _ in $(seq "$runs"); do
  timed replay_capture "$tool" replay "$work/run.pcap"
  timed replay_packed "$tool" replay "$work/run.tkr"
done

"$tool" demo --frames 20000 --record "$work/long.tkr" > /dev/null
"$tool" report "$work/long.tkr" -o "$work/long.html"
flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
       --disable-component-update --disable-sync --window-size=1200,900)
if [ "$(id -u)" -eq 0 ]; then
  flags+=(--no-sandbox)
fi
# The page's own figures, in milliseconds from the start of the navigation: its load event and the first
# frame the browser drew after its view was ready (the load event's where the page was not drawn yet).
: > "$work/load.times"
: > "$work/drawn.times"
for _ in $(seq "$runs"); do
  rm -rf "$work/profile"
  chromium "${flags[@]}" --user-data-dir="$work/profile" --dump-dom "file://$PWD/$work/long.html" 2> /dev/null |
    grep -o '<body[^>]*>' > "$work/body.txt" || true
  load=$(grep -o 'data-load-ms="[0-9]*"' "$work/body.txt" | grep -o '[0-9]*' || echo 99999)
  drawn=$(grep -o 'data-drawn-ms="[0-9]*"' "$work/body.txt" | grep -o '[0-9]*' || echo "$load")
  echo "$load" >> "$work/load.times"
  echo "$drawn" >> "$work/drawn.times"
done
load_s=$(awk -v m="$(median_of load)" 'BEGIN { printf "%.2f", m / 1000 }')
drawn_s=$(awk -v m="$(median_of drawn)" 'BEGIN { printf "%.2f", m / 1000 }')

printf '%-62s %10s  %s\n' "figure (median of $runs)" "value" "goal"
printf '%-62s %8s s\n' "tarnek demo --frames 2000 (30,000 requests), no recording" "$bare_s"
printf '%-62s %8s s\n' "  with --record run.tkr" "$packed_s"
tenth=$(awk -v j="$jsonl_add" 'BEGIN { printf "%.2f", j / 10 }')
printf '%-62s %8s s  at most a tenth of what JSON lines add, %s s: %s\n' "  time the packed recording adds" \
  "$packed_add" "$tenth" "$(goal "$packed_add" "$tenth")"
printf '%-62s %7s MB  at most 31.3 MB: %s\n' "  size of run.tkr" "$(megabytes "$work/run.tkr")" \
  "$(goal "$packed_bytes" 31300000)"
printf '%-62s %8s s\n' "  with --record run.jsonl" "$jsonl_s"
printf '%-62s %8s s\n' "  time the JSON lines add" "$jsonl_add"
printf '%-62s %7s MB\n' "  size of run.jsonl" "$(megabytes "$work/run.jsonl")"
printf '%-62s %7s MB\n' "  size of the run's capture (--capture run.pcap)" "$(megabytes "$work/run.pcap")"
printf '%-62s %8s s  at most 1.35 s: %s\n' "tarnek replay run.pcap" "$(median_of replay_capture)" \
  "$(goal "$(median_of replay_capture)" 1.35)"
printf '%-62s %8s s  at most 1.35 s: %s\n' "tarnek replay run.tkr" "$(median_of replay_packed)" \
  "$(goal "$(median_of replay_packed)" 1.35)"
printf '%-62s %7s MB\n' "report page of 300,000 requests (long.tkr, $(megabytes "$work/long.tkr") MB)" \
  "$(megabytes "$work/long.html")"
printf '%-62s %8s s  under 2 s: %s\n' "  headless Chromium: the page's load event" "$load_s" "$(goal "$load_s" 1.999)"
printf '%-62s %8s s  under 2 s: %s\n' "  headless Chromium: its first drawn view" "$drawn_s" "$(goal "$drawn_s" 1.999)"
[ "$(goal "$packed_bytes" 31300000)" = met ]
