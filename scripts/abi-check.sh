#!/usr/bin/env bash
# The ABI contract of tarnek_driver.so with the host and the kernel driver: its exported functions and
# every record reachable from one, compared with the committed baseline abi/tarnek_driver.abi.
#   scripts/abi-check.sh                 builds build/abi (GCC, debug information) and checks it
#   scripts/abi-check.sh LIB             checks LIB, a tarnek_driver.so built with -g (GCC or Clang)
#   scripts/abi-check.sh --renew [LIB]   writes the baseline anew from build/abi (or LIB): for a change
#                                        made on purpose, committed with the change
#   scripts/abi-check.sh --self-test     checks that a changed record member fails the check
# Exit status: 0 unchanged, 1 changed (abidiff's report on standard output), 2 usage or tool error.
# Needs abidw and abidiff (scripts/install-deps.sh abi); TARNEK_JOBS limits the build's parallel jobs.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."

baseline=abi/tarnek_driver.abi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

usage() {
  sed -n '4,8p' "$0" | sed 's/^# //' >&2
  exit 2
}

# The ABI as abidw sees it: the exported functions and the types they reach, without what differs
# between machines and builds of the same sources (paths, source locations, the architecture, since
# the records are fixed-width, and the numbering of type ids).
abi_of() {
  abidw --exported-interfaces-only --no-corpus-path --no-comp-dir-path --no-show-locs --drop-undefined-syms \
    --no-elf-needed --no-architecture --type-id-style hash --out-file "$2" "$1"
}

# Builds the library of the source tree $2 (default here) into $1 with GCC and debug information whose
# source paths are relative to the tree; prints the library's path. Build output goes to standard error.
build_library() {
  local dir=$1 source=${2:-.}
  local map="-fdebug-prefix-map=$(cd "$source" && pwd)=."
  cmake -S "$source" -B "$dir" -G Ninja -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS="$map" -DCMAKE_CXX_FLAGS="$map" \
    -DTARNEK_BUILD_TESTS=OFF -DTARNEK_BUILD_TOOLS=OFF >&2
  cmake --build "$dir" --target tarnek_driver ${TARNEK_JOBS:+-j "$TARNEK_JOBS"} >&2
  echo "$dir/tarnek_driver.so"
}

# The ABI of a library that carries the debug information of its exported functions.
read_abi() {
  local library=$1 out=$2
  if [ ! -f "$library" ]; then
    echo "abi-check: no library at $library" >&2
    exit 2
  fi
  if ! readelf -S --wide "$library" | grep -q '\.debug_info'; then
    echo "abi-check: $library has no debug information: build it with -g" >&2
    exit 2
  fi
  abi_of "$library" "$out"
  if ! grep -q '<function-decl ' "$out"; then
    echo "abi-check: abidw found no exported function in $library" >&2
    exit 2
  fi
}

check() {
  local library=$1 rc=0
  read_abi "$library" "$work/candidate.abi"
  # --harmless counts every change, renamed members and typedefs included.
  abidiff --harmless --no-show-locs "$baseline" "$work/candidate.abi" > "$work/report" || rc=$?
  if [ "$rc" -eq 0 ]; then
    echo "abi-check: $library has the ABI of $baseline ($(grep -c '<function-decl ' "$baseline") functions)"
    return 0
  fi
  cat "$work/report"
  if [ $((rc & 3)) -ne 0 ]; then
    echo "abi-check: abidiff failed ($rc)" >&2
    return 2
  fi
  echo "abi-check: the ABI of $library differs from $baseline."
  echo "abi-check: if the change is meant, renew the baseline with scripts/abi-check.sh --renew and commit it."
  return 1
}

renew() {
  local library=$1
  read_abi "$library" "$work/candidate.abi"
  mkdir -p "$(dirname "$baseline")"
  cp "$work/candidate.abi" "$baseline"
  echo "abi-check: $baseline renewed from $library ($(grep -c '<function-decl ' "$baseline") functions)"
}

# A copy of this tree whose TARNEK_post_process_config has one member of another signedness (same
# size and offset) must fail the check.
self_test() {
  local copy=build/abi-self-test/source header=include/tarnek/tarnek_records.h rc=0
  rm -rf "$copy"
  mkdir -p "$copy"
  tar -C . --exclude=./build --exclude=./.git -cf - . | tar -C "$copy" -xf -
  sed -i 's/^    uint8_t reserved_7;\( .*\)\{0,1\}$/    int8_t reserved_7;\1/' "$copy/$header"
  if cmp -s "$header" "$copy/$header"; then
    echo "abi-check: self-test could not change $header (is reserved_7 gone?)" >&2
    return 2
  fi
  local library
  library=$(build_library build/abi-self-test/build "$copy")
  check "$library" > "$work/self-test" || rc=$?
  if [ "$rc" -ne 1 ]; then
    cat "$work/self-test"
    echo "abi-check: self-test FAILED: a changed record member was not reported ($rc)" >&2
    return 2
  fi
  grep -F "type of 'uint8_t reserved_7' changed" "$work/self-test" > /dev/null || {
    cat "$work/self-test"
    echo "abi-check: self-test FAILED: the report does not name the changed member" >&2
    return 2
  }
  echo "abi-check: self-test passed: a changed member of TARNEK_post_process_config fails the check"
}

for tool in abidw abidiff; do
  if ! command -v "$tool" > /dev/null; then
    echo "abi-check: $tool is missing: run scripts/install-deps.sh abi" >&2
    exit 2
  fi
done

case "${1:-}" in
  --renew)
    [ $# -le 2 ] || usage
    library=${2:-$(build_library build/abi)}
    renew "$library" ;;
  --self-test)
    [ $# -eq 1 ] || usage
    self_test ;;
  -*)
    usage ;;
  *)
    [ $# -le 1 ] || usage
    if [ ! -f "$baseline" ]; then
      echo "abi-check: no baseline $baseline: make it with scripts/abi-check.sh --renew" >&2
      exit 2
    fi
    library=${1:-$(build_library build/abi)}
    check "$library" ;;
esac
