#!/usr/bin/env bash
# Installs what is needed, then builds and runs every test in three builds: plain,
# AddressSanitizer+UndefinedBehaviorSanitizer, and ThreadSanitizer (GUI tests excluded there).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

run_build() {
  local name=$1 ctest_filter=$2
  shift 2
  echo "=== build: $name ==="
  cmake -S . -B "build-$name" -G Ninja -DQUENLOW_BUILD_BENCH=ON "$@" >/dev/null
  cmake --build "build-$name" -j "$jobs"
  # shellcheck disable=SC2086
  ctest --test-dir "build-$name" --output-on-failure -j "$jobs" $ctest_filter
}

run_build plain ""
run_build asan "" -DQUENLOW_SANITIZE=address,undefined
run_build tsan "-LE gui" -DQUENLOW_SANITIZE=thread
