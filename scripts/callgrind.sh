#!/usr/bin/env bash
# Instructions that the service thread executes per request, counted by callgrind: the median over
# realistic variants of each process and generation, and the worst over the message fuzz corpus.
#   scripts/callgrind.sh [BUILD_DIR] [CORPUS_DIR...]
# BUILD_DIR (default build/callgrind) is configured as a GCC release build with the benchmarks; the
# corpus defaults to fuzz/corpus/message plus build/test-fuzz/fuzz-corpus/message when a fuzz run left
# one. Only the service thread is counted (--toggle-collect on its body), so the figures do not depend
# on the kernel side of the channel; they are the same from run to run. Binding is done before counting.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/callgrind}
shift $(( $# > 0 ? 1 : 0 ))
corpora=("$@")
if [ "${#corpora[@]}" -eq 0 ]; then
  corpora=(fuzz/corpus/message)
  [ -d build/test-fuzz/fuzz-corpus/message ] && corpora+=(build/test-fuzz/fuzz-corpus/message)
fi

scripts/install-deps.sh bench
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release \
  -DTARNEK_BUILD_BENCH=ON -DTARNEK_BUILD_TESTS=OFF -DTARNEK_BUILD_TOOLS=OFF > /dev/null
cmake --build "$build" -j "${TARNEK_JOBS:-4}" --target tarnek_request_cost > /dev/null

out=$build/callgrind-out
rm -rf "$out"
mkdir -p "$out"
# Every symbol bound at load (and every request sent once before the counting), so that no count holds the
# lazy binding of the first request of a kind.
LD_BIND_NOW=1 valgrind --tool=callgrind --callgrind-out-file="$out/cg.%p" --collect-atstart=no \
  --toggle-collect=tarnek_daemon_run_internal \
  "$build/bench/tarnek_request_cost" --realistic "${corpora[@]}" > "$out/run.log" 2>&1 ||
  { tail -20 "$out/run.log" >&2; exit 1; }
grep -h '^replayed' "$out/run.log" || true

# One dump per request: its label (desc: Trigger: Client Request: <label>) and its instruction count, the
# summary line: the events of the part the dump closes. (Its totals line can be larger: it adds the
# inclusive cost of calls that were entered before the counters were zeroed.)
for f in "$out"/cg.*.*; do
  awk '/^desc: Trigger: Client Request: /{sub(/^desc: Trigger: Client Request: /, ""); label=$0}
       /^summary: /{ir=$2}
       END{if (label ~ /\|/) print ir "\t" label}' "$f"
done > "$out/counts.tsv"

echo "Instructions per request on the service thread (callgrind, $(valgrind --version)):"
awk -F'\t' '
  { split($2, part, "|"); kind = part[1] == "realistic" ? part[2] : "fuzz corpus"
    n[kind]++; v[kind, n[kind]] = $1 + 0
    if (part[1] == "corpus" && $1 + 0 > worst) { worst = $1 + 0; worst_file = part[2] }
    if (part[1] == "realistic" && $1 + 0 > top) top = $1 + 0 }
  END {
    for (k in n) kinds[++m] = k
    for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (kinds[j] < kinds[i]) { t = kinds[i]; kinds[i] = kinds[j]; kinds[j] = t }
    printf "  %-42s %8s %10s %10s %10s\n", "request", "count", "min", "median", "max"
    for (i = 1; i <= m; i++) {
      k = kinds[i]; c = n[k]
      for (a = 1; a <= c; a++) s[a] = v[k, a]
      for (a = 1; a <= c; a++) for (b = a + 1; b <= c; b++) if (s[b] < s[a]) { t = s[a]; s[a] = s[b]; s[b] = t }
      med = c % 2 ? s[(c + 1) / 2] : (s[c / 2] + s[c / 2 + 1]) / 2
      printf "  %-42s %8d %10d %10d %10d\n", k, c, s[1], med, s[c]
      if (k != "fuzz corpus") medians[k] = med
    }
    if (worst > 0) {
      printf "worst over the fuzz corpus: %d instructions (%s)\n", worst, worst_file
      printf "largest realistic request: %d instructions; worst corpus input / largest realistic = %.2f\n", top, worst / top
    }
  }' "$out/counts.tsv"
