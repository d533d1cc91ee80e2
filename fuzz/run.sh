#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time, from its committed corpus and past findings.
#   fuzz/run.sh BUILD_DIR [SECONDS_PER_TARGET] [TARGET...]
# New inputs go to BUILD_DIR/fuzz-corpus/<target> (the committed corpus is only read), crashes to
# BUILD_DIR/fuzz-artifacts/. Targets run side by side, as many at once as there are cores.
# Exits non-zero if any target finds a crash, a sanitizer report, a time-out or a leak.
set -euo pipefail
cd "$(dirname "$0")/.."

build=$1
seconds=${2:-45}
shift $(( $# >= 2 ? 2 : $# ))
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  for exe in "$build"/fuzz/tarnek_fuzz_*; do
    name=${exe##*/tarnek_fuzz_}
    [ "$name" = seeds ] || targets+=("$name")
  done
fi

mkdir -p "$build/fuzz-artifacts" "$build/fuzz-logs"
parallel=$(nproc)
pids=()
names=()
failed=0

wait_one() {
  local i=$1
  if wait "${pids[$i]}"; then
    echo "fuzz: ${names[$i]}: $(grep -E '^Done [0-9]+ runs' "$build/fuzz-logs/${names[$i]}.log" || echo done)"
  else
    echo "fuzz: ${names[$i]}: FAILED, see $build/fuzz-logs/${names[$i]}.log" >&2
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$build/fuzz-logs/${names[$i]}.log" | head -20 >&2 || true
    failed=1
  fi
}

for name in "${targets[@]}"; do
  corpus=$build/fuzz-corpus/$name
  mkdir -p "$corpus"
  dirs=("$corpus" "fuzz/corpus/$name")
  [ -d "tests/fuzz_regressions/$name" ] && dirs+=("tests/fuzz_regressions/$name")
  options=()
  if [ "$name" = message ]; then
    # Datagrams up to twice the receive buffer; the service's log of rejected requests is silenced.
    options+=(-max_len=8224 -close_fd_mask=2)
  fi
  "$build/fuzz/tarnek_fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$name-" "${options[@]}" "${dirs[@]}" \
    > "$build/fuzz-logs/$name.log" 2>&1 &
  pids+=($!)
  names+=("$name")
  if [ "${#pids[@]}" -ge "$parallel" ]; then
    wait_one 0
    pids=("${pids[@]:1}")
    names=("${names[@]:1}")
  fi
done
for i in "${!pids[@]}"; do
  wait_one "$i"
done
exit $failed
