#!/usr/bin/env bash
# Benchmark of the report of a long recording: the 30,000 frames of `tarnek demo --frames 2000 --record`
# (about 320 MB of JSON lines) turned into a page by `tarnek report`, whose wall time and peak memory are
# measured, then the page opened in headless Chromium; and the report of the same run's capture (pcap).
#   bench/report_bench.sh [BUILD_DIR]
# BUILD_DIR must hold a release build of the tool and the benchmarks (-DTARNEK_BUILD_BENCH=ON); without one
# the script makes it in build/bench-report. Goals, against the report before it streamed (18.6 s and
# 2.5 GB on this machine): a tenth of the time (1.86 s) and of the memory (250 MB) or less, and the page
# open in headless Chromium in under 3 s. Times are reported; the memory goal, which the machine's load
# does not change, fails the run when it is missed.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-}
if [ -z "$build" ]; then
  scripts/install-deps.sh tools bench browser
  build=build/bench-report
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNEK_BUILD_BENCH=ON -DTARNEK_BUILD_TESTS=OFF \
    > /dev/null
  cmake --build "$build" -j 8 --target tarnek tarnek_measure
fi
tool=$build/tarnek
measure=$build/bench/tarnek_measure
work=$build/report-bench
rm -rf "$work"
mkdir -p "$work"

# The figures of a measured run, from the last line tarnek_measure writes.
seconds_of() { tail -n 1 "$1" | awk '{print $2}'; }
peak_of() { tail -n 1 "$1" | awk '{print $4}'; }
median() { sort -n | sed -n "$(( ($1 + 1) / 2 ))p"; }
goal() { awk -v v="$1" -v g="$2" 'BEGIN { print (v <= g) ? "met" : "MISSED" }'; }

"$measure" "$tool" demo --frames 2000 --record "$work/run.jsonl" --capture "$work/run.pcap" > /dev/null \
  2> "$work/demo.err"
bytes=$(stat -c %s "$work/run.jsonl")
printf 'recording: %s lines, %d MB, written in %s s\n' "$(wc -l < "$work/run.jsonl")" $((bytes / 1000000)) \
  "$(seconds_of "$work/demo.err")"

runs=3
# report_runs INPUT NAME: `tarnek report INPUT` $runs times, into $work/NAME.html; the measured lines in
# $work/NAME.times.
report_runs() {
  : > "$work/$2.times"
  for _ in $(seq $runs); do
    "$measure" "$tool" report "$1" -o "$work/$2.html" 2> "$work/$2.err"
    tail -n 1 "$work/$2.err" >> "$work/$2.times"
  done
}
median_seconds() { awk '{print $2}' "$work/$1.times" | median $runs; }
largest_kib() { awk '{print $4}' "$work/$1.times" | sort -n | tail -n 1; }

report_runs "$work/run.jsonl" run
report_s=$(median_seconds run)
report_kib=$(largest_kib run)
page_bytes=$(stat -c %s "$work/run.html")
grep -o '<p id="overview-text">[^<]*' "$work/run.html" | sed 's/<p id="overview-text">/page: /'

# The same run's capture: the report reads it as a stream of frames too.
printf 'capture: %d MB\n' $(($(stat -c %s "$work/run.pcap") / 1000000))
report_runs "$work/run.pcap" capture
capture_s=$(median_seconds capture)
capture_kib=$(largest_kib capture)
grep -o '<p id="overview-text">[^<]*' "$work/capture.html" | sed 's/<p id="overview-text">/page of the capture: /'

flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
       --disable-component-update --disable-sync)
if [ "$(id -u)" -eq 0 ]; then
  flags+=(--no-sandbox)
fi
# Wall time of one headless run with a fresh profile that opens URL and takes a screenshot of it, as a
# user sees it. (--dump-dom would add the writing of the whole 12 MB document, data and all.)
chromium_seconds() {
  rm -rf "$work/profile"
  local start end
  start=$(date +%s.%N)
  chromium "${flags[@]}" --user-data-dir="$work/profile" --window-size=1200,900 --screenshot="$work/$2.png" "$1" \
    > /dev/null 2>&1
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f\n", e - s }'
}
: > "$work/open.times"
: > "$work/blank.times"
: > "$work/ready.times"
for _ in $(seq $runs); do
  chromium_seconds "file://$PWD/$work/run.html" page >> "$work/open.times"
  chromium_seconds "about:blank" blank >> "$work/blank.times"
  # When the page's script had it ready, from the start of the navigation, as the page records it.
  rm -rf "$work/profile"
  chromium "${flags[@]}" --user-data-dir="$work/profile" --dump-dom "file://$PWD/$work/run.html" 2> /dev/null |
    grep -o 'data-ready-ms="[0-9]*"' | grep -o '[0-9]*' >> "$work/ready.times"
done
open_s=$(median $runs < "$work/open.times")
blank_s=$(median $runs < "$work/blank.times")
ready_ms=$(median $runs < "$work/ready.times")

echo
printf '%-58s %12s  %s\n' "figure (median of $runs; memory: the largest)" "value" "goal"
printf '%-58s %10s s  at most 1.86 s: %s\n' "tarnek report, wall time" "$report_s" "$(goal "$report_s" 1.86)"
printf '%-58s %9s MB  at most 250 MB: %s\n' "tarnek report, peak resident memory" \
  "$(awk -v k="$report_kib" 'BEGIN { printf "%.1f", k * 1024 / 1e6 }')" "$(goal "$report_kib" 244140)"
printf '%-58s %9s MB\n' "page size" "$(awk -v b="$page_bytes" 'BEGIN { printf "%.1f", b / 1e6 }')"
printf '%-58s %10s s  at most 1.86 s: %s\n' "tarnek report of the run's capture, wall time" "$capture_s" \
  "$(goal "$capture_s" 1.86)"
printf '%-58s %9s MB  at most 250 MB: %s\n' "tarnek report of the run's capture, peak resident memory" \
  "$(awk -v k="$capture_kib" 'BEGIN { printf "%.1f", k * 1024 / 1e6 }')" "$(goal "$capture_kib" 244140)"
printf '%-58s %10s s  under 3 s: %s\n' "headless Chromium opening the page and its screenshot" "$open_s" \
  "$(goal "$open_s" 2.999)"
printf '%-58s %10s s\n' "  of which Chromium's own start and stop (about:blank)" "$blank_s"
printf '%-58s %9s ms\n' "  page ready to use after the start of its navigation" "$ready_ms"
[ "$(goal "$report_kib" 244140)" = met ] && [ "$(goal "$capture_kib" 244140)" = met ]
