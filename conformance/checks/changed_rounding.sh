#!/usr/bin/env bash
# A library with one rounding changed must fail the conformance set on a named vector: a copy of the
# source tree whose rate conversion truncates where it rounds is built (the library alone) and the
# runner, run against it, must exit 1 with a FAIL line for a TARNEK_rate_maths vector.
#   changed_rounding.sh SOURCE_DIR WORK_DIR RUNNER SET_DIR C_COMPILER CXX_COMPILER
# TARNEK_JOBS limits the build's parallel jobs.
set -euo pipefail

source_dir=$1 work=$2 runner=$3 set_dir=$4 cc=$5 cxx=$6
copy=$work/source
file=arithmetic/conversions.cpp
rm -rf "$work"
mkdir -p "$copy"
tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$copy" -xf -
sed -i 's/e = rounded_div_u32(shl_u32(e, shift), duration);/e = div_u32(shl_u32(e, shift), duration);/' "$copy/$file"
if cmp -s "$source_dir/$file" "$copy/$file"; then
  echo "changed_rounding: could not change the rounding of the rate in $file (is the line gone?)" >&2
  exit 2
fi
cmake -S "$copy" -B "$work/build" -G Ninja -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=Debug -DTARNEK_BUILD_TESTS=OFF -DTARNEK_BUILD_TOOLS=OFF > "$work/configure.log"
cmake --build "$work/build" --target tarnek_driver -j "${TARNEK_JOBS:-4}" > "$work/build.log"

status=0
LD_LIBRARY_PATH="$work/build" "$runner" --no-service "$set_dir" > "$work/run.log" 2>&1 || status=$?
if [ "$status" -ne 1 ]; then
  cat "$work/run.log"
  echo "changed_rounding FAILED: the runner exited $status against the changed library, not 1" >&2
  exit 1
fi
if ! grep -E '^FAIL [0-9]{4} TARNEK_rate_maths \(' "$work/run.log" > /dev/null; then
  cat "$work/run.log"
  echo "changed_rounding FAILED: no TARNEK_rate_maths vector is named among the failures" >&2
  exit 1
fi
grep -E '^FAIL ' "$work/run.log" | head -n 3
echo "changed_rounding passed: $(grep -c '^FAIL ' "$work/run.log") vectors fail against the truncating rate ($(tail -n 1 "$work/run.log"))"
