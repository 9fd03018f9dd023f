#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The whole CTest suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# with clang and again with g++ (each compiler's sanitizers see other
# faults), then under ThreadSanitizer, the concurrency test (64 instances
# from 16 threads) and domectl's end-to-end suite among it. A test a build
# cannot run is named with its reason.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc)

export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

# The reasons CMake kept for the tests it disabled in a build.
disabled_reasons() {  # preset
  local file=build/$1/disabled-tests.txt
  if [ -s "$file" ]; then
    sed "s/^/disabled in $1: /" "$file"
  fi
}

status=0
for preset in asan asan-gcc tsan; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "${CTEST_PARALLEL_LEVEL:-$jobs}" || status=1
  disabled_reasons "$preset"
done
exit "$status"
