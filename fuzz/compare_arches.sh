#!/usr/bin/env bash
# Replays every fuzz corpus on the build machine and, under qemu, with the aarch64 build, and compares
# the digests of the results: the processing and the replies must be the same bit for bit. Besides the
# corpora, each target gets the same 3000 pseudo-random inputs on both.
#   fuzz/compare_arches.sh HOST_BUILD_DIR AARCH64_BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."

host=$1
cross=$2
status=0
for exe in "$host"/tests/fuzz_regressions/tarnek_replay_*; do
  name=${exe##*/tarnek_replay_}
  inputs=("fuzz/corpus/$name" --random=3000)
  [ -d "tests/fuzz_regressions/$name" ] && inputs+=("tests/fuzz_regressions/$name")
  here=$("$exe" "${inputs[@]}" 2>/dev/null | tail -n 1)
  there=$(qemu-aarch64 -L /usr/aarch64-linux-gnu "$cross/tests/fuzz_regressions/tarnek_replay_$name" \
    "${inputs[@]}" 2>/dev/null | tail -n 1)
  if [ "$here" = "$there" ]; then
    echo "same on $(uname -m) and aarch64: $name: $here"
  else
    echo "DIFFERENT: $name: $(uname -m): $here; aarch64: $there" >&2
    status=1
  fi
done
exit $status
