#!/usr/bin/env bash
# Builds tarnek_driver.so from BUILD.gn with gn and ninja, as the device build does, against the
# stand-in of the platform's build root in tests/gn/root:
#   scripts/gn-build.sh OUT             -> OUT/tarnek_driver.so, the stand-in system log library beside it
#   scripts/gn-build.sh --gen-only OUT  only generates the ninja files (enough for gn desc)
# CC and CXX name the compilers (default cc and c++), TARNEK_JOBS the parallel jobs (default ninja's).
# Needs gn and ninja (scripts/install-deps.sh gn).
set -euo pipefail
gen_only=0
if [ "${1:-}" = "--gen-only" ]; then
  gen_only=1
  shift
fi
if [ $# -ne 1 ]; then
  echo "usage: scripts/gn-build.sh [--gen-only] OUT" >&2
  exit 2
fi
repo=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)

# The device's source tree, made of links: the build root's stand-in and this project side by side.
tree=$out/tree
mkdir -p "$tree"
for entry in .gn BUILD.gn build; do
  ln -sfn "$repo/tests/gn/root/$entry" "$tree/$entry"
done
ln -sfn "$repo" "$tree/tarnek_driver"

gn gen "$out" --root="$tree" --args="stand_in_cc=\"${CC:-cc}\" stand_in_cxx=\"${CXX:-c++}\""
if [ "$gen_only" -eq 1 ]; then
  exit 0
fi
ninja -C "$out" ${TARNEK_JOBS:+-j "$TARNEK_JOBS"} tarnek_driver
