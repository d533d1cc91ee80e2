#!/usr/bin/env bash
# Installs what the tests need, then builds and runs every test configuration:
#   gcc        plain build with GCC
#   sanitize   Clang with AddressSanitizer and UndefinedBehaviorSanitizer
#   tsan       Clang with ThreadSanitizer: the service tests (lifecycle, loop, requests) only
# Pass configuration names to run only those, e.g. "scripts/test.sh gcc".
set -euo pipefail
cd "$(dirname "$0")/.."

configs=("$@")
if [ "${#configs[@]}" -eq 0 ]; then
  configs=(gcc sanitize tsan)
fi

scripts/install-deps.sh tools browser

jobs=$(nproc)

run_config() {
  local name=$1
  shift
  local dir=build/test-$name
  echo "=== $name ==="
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

for config in "${configs[@]}"; do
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
      ctest --test-dir build/test-tsan --output-on-failure -j "$jobs" -R '^service\.' ;;
    *)
      echo "test.sh: unknown configuration '$config'" >&2
      exit 2 ;;
  esac
done
