#!/usr/bin/env bash
# Installs what the tests need, then builds and runs every test configuration:
#   gcc        plain build with GCC
#   sanitize   Clang with AddressSanitizer and UndefinedBehaviorSanitizer
#   tsan       Clang with ThreadSanitizer: the service tests (lifecycle, loop, requests), and the tool's
#              characterisation on threads
#   fuzz       Clang libFuzzer targets under both sanitizers, each run briefly from its committed corpus
#              (TARNEK_FUZZ_SECONDS per target, default 40; fuzz/run.sh runs them longer)
#   bench      release build of the benchmarks, a short run of each that reports its goals; fails if
#              the service allocates or its stack high-water mark passes its limit, or if a direct call
#              of the processing passes its instruction bound (callgrind)
#   soak       release build of the soak: 1,000 init/run/deinit cycles with injected faults and random
#              call orders, then 10^6 requests over real netlink sockets, each compared with the reference
#              (TARNEK_SOAK_CYCLES, TARNEK_SOAK_REQUESTS, TARNEK_SOAK_SEED set its length and its seed)
#   aarch64    cross build for 64-bit Arm with every unit test run under qemu user-mode emulation, and the
#              conformance runner on the frozen set there
#   abi        the exported functions and records of the CMake and of the GN build against the committed
#              baseline (scripts/abi-check.sh), and the check's self-test on a changed record
#   python     the Python package (TARNEK_BUILD_PYTHON=ON) with its pytest suite under Debian's python3
#              (replay over a local Dask cluster, and the example notebook of docs/notebooks executed
#              headless with its figures counted, among them), then a short run of its benchmark against
#              a C++ loop
# Pass configuration names to run only those, e.g. "scripts/test.sh gcc". Every configuration runs even
# after one failed; the last line lists each with its result, and the exit status is 1 if any failed.
# The output carries no colour escapes, also on a terminal. TARNEK_JOBS sets the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

# All output, standard error included, goes through a filter of terminal escapes, so that a log of it
# is plain text whatever the tools below print; the tools are also asked for none.
if [ -z "${TARNEK_TEST_PLAIN:-}" ]; then
  set +e
  TARNEK_TEST_PLAIN=1 bash scripts/test.sh "$@" 2>&1 | sed -u 's/\x1b\[[0-9;?]*[A-Za-z]//g; s/\x1b[()][A-Z0-9]//g'
  exit "${PIPESTATUS[0]}"
fi
export TERM=dumb NO_COLOR=1 GTEST_COLOR=no CLICOLOR=0 CMAKE_COLOR_DIAGNOSTICS=OFF

configs=("$@")
if [ "${#configs[@]}" -eq 0 ]; then
  configs=(gcc sanitize tsan fuzz bench soak aarch64 abi python)
fi

scripts/install-deps.sh tools browser gn

jobs=${TARNEK_JOBS:-$(nproc)}
export TARNEK_JOBS=$jobs

build_config() {
  local name=$1
  shift
  local dir=build/test-$name
  echo "=== $name ==="
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
}

run_config() {
  build_config "$@"
  ctest --test-dir "build/test-$1" --output-on-failure -j "$jobs"
}

# GoogleTest for aarch64, built once from the sources that Debian's libgtest-dev ships; sets gtest_dir.
aarch64_gtest() {
  local dir=build/test-aarch64-gtest
  gtest_dir=$PWD/$dir/prefix/lib/cmake/GTest
  if [ ! -f "$gtest_dir/GTestConfig.cmake" ]; then
    cmake -S /usr/src/googletest -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake" -DCMAKE_INSTALL_PREFIX="$PWD/$dir/prefix"
    cmake --build "$dir" -j "$jobs"
    cmake --install "$dir" > /dev/null
  fi
}

results=()
failed=0
for config in "${configs[@]}"; do
  started=$SECONDS
  set +e
  (
  set -e
  case "$config" in
    gcc)
      run_config gcc -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo ;;
    sanitize)
      run_config sanitize -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
        -DTARNEK_SANITIZE=ON ;;
    tsan)
      echo "=== tsan ==="
      cmake -S . -B build/test-tsan -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNEK_TSAN=ON -DTARNEK_BUILD_TOOLS=OFF
      cmake --build build/test-tsan -j "$jobs" --target tarnek_service_tests tarnek_service_dlopen_tests
      ctest --test-dir build/test-tsan --output-on-failure -j "$jobs" -R '^service\.'
      # The tool's characterisation, whose cells synthesise and range scenes on threads of their own, and
      # the comparison of a grid, which runs it on each side.
      cmake -S . -B build/test-tsan-tools -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNEK_TSAN=ON
      cmake --build build/test-tsan-tools -j "$jobs" --target tarnek_tools_tests
      ctest --test-dir build/test-tsan-tools --output-on-failure -j "$jobs" -R '^tools\.(Characterise|GridComparison)\.' ;;
    fuzz)
      scripts/install-deps.sh fuzz
      build_config fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTARNEK_SANITIZE=ON -DTARNEK_BUILD_FUZZ=ON -DTARNEK_BUILD_TESTS=OFF -DTARNEK_BUILD_TOOLS=OFF \
        -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
      fuzz/run.sh build/test-fuzz "${TARNEK_FUZZ_SECONDS:-40}" ;;
    bench)
      scripts/install-deps.sh bench
      build_config bench -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release \
        -DTARNEK_BUILD_BENCH=ON -DTARNEK_BUILD_TESTS=OFF -DTARNEK_BUILD_TOOLS=OFF
      bench/run.sh build/test-bench --smoke ;;
    soak)
      echo "=== soak ==="
      cmake -S . -B build/test-soak -G Ninja -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
        -DCMAKE_BUILD_TYPE=Release -DTARNEK_BUILD_TOOLS=OFF
      cmake --build build/test-soak -j "$jobs" --target tarnek_service_soak
      build/test-soak/tests/service/tarnek_service_soak ;;
    aarch64)
      scripts/install-deps.sh cross
      aarch64_gtest
      build_config aarch64 -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGTest_DIR="$gtest_dir" -DTARNEK_BUILD_TOOLS=OFF -DTARNEK_BUILD_BENCH=ON
      # The frozen conformance set on the target architecture, as a device runs it.
      qemu-aarch64 -L /usr/aarch64-linux-gnu build/test-aarch64/conformance/tarnek_conformance conformance/v1 2>/dev/null
      # Allocations and stack high-water mark of the service thread on the target architecture.
      qemu-aarch64 -L /usr/aarch64-linux-gnu build/test-aarch64/bench/tarnek_service_resources \
        fuzz/corpus/message 2>/dev/null
      # Bit-identical results: the fuzz corpora replayed here and under qemu give the same digests.
      cmake -S . -B build/test-aarch64-host -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNEK_BUILD_TOOLS=OFF \
        > /dev/null
      cmake --build build/test-aarch64-host -j "$jobs" --target fuzz_regressions_replays
      fuzz/compare_arches.sh build/test-aarch64-host build/test-aarch64
      ctest --test-dir build/test-aarch64 --output-on-failure -j "$jobs" ;;
    abi)
      scripts/install-deps.sh abi
      scripts/abi-check.sh
      # The device build carries debug information too, and must have the same ABI.
      scripts/gn-build.sh build/test-abi-gn > /dev/null
      scripts/abi-check.sh build/test-abi-gn/tarnek_driver.so
      scripts/abi-check.sh --self-test ;;
    python)
      scripts/install-deps.sh python
      build_config python -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTARNEK_BUILD_PYTHON=ON -DTARNEK_PYTHON=/usr/bin/python3 -DTARNEK_BUILD_TESTS=OFF -DTARNEK_BUILD_TOOLS=ON
      # Debian's interpreter by its path: the python3 first on PATH may be another one, without numpy.
      PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -m pytest -p no:cacheprovider -q python/tests \
        --tarnek-build build/test-python
      /usr/bin/python3 python/bench/bench_process.py --build build/test-python --smoke ;;
    *)
      echo "test.sh: unknown configuration '$config'" >&2
      exit 2 ;;
  esac
  )
  rc=$?
  set -e
  if [ "$rc" -eq 0 ]; then
    results+=("$config passed ($((SECONDS - started)) s)")
  else
    results+=("$config FAILED ($((SECONDS - started)) s)")
    failed=1
  fi
done

summary=$(printf '%s, ' "${results[@]}")
echo "test.sh: ${summary%, }"
exit "$failed"
