#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# valgrind memcheck over the host-level programs: no invalid access, no leak,
# and exactly one heap allocation per driver instance, none per request.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build/memcheck

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DSPEED_DOME_BUILD_TOOLS=OFF \
  -DSPEED_DOME_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target host_tests c_api_test instance_churn

memcheck=(valgrind --tool=memcheck --leak-check=full --show-leak-kinds=all
          --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes
          --error-exitcode=99)

# Runs one program under memcheck, its output to a file; prints the summary.
check() {
  local name=$1
  shift
  local log=$build/$name.memcheck
  if ! "${memcheck[@]}" --log-file="$log" "$@" >"$build/$name.out" 2>&1; then
    echo "memcheck: $name FAILED"
    cat "$log"
    tail -n 40 "$build/$name.out"
    exit 1
  fi
  echo "memcheck: $name: $(grep -oE 'total heap usage: .*' "$log");" \
    "$(grep -oE 'ERROR SUMMARY: [0-9]+ errors' "$log")"
  passed=$((passed + 1))
}
passed=0

check host_tests "$build/bin/host_tests"
check c_api_test "$build/bin/c_api_test"

# One allocation per instance: the run with N instances, each driven through
# every request kind, has exactly N more allocations than the run with none.
allocs() { grep -oE 'total heap usage: [0-9,]+ allocs' "$build/$1.memcheck" | grep -oE '[0-9,]+' | tr -d ,; }
frees() { grep -oE '[0-9,]+ frees' "$build/$1.memcheck" | grep -oE '[0-9,]+' | tr -d ,; }
instances=1000
check churn_0 "$build/bin/instance_churn" 0
check churn_$instances "$build/bin/instance_churn" "$instances"
base=$(allocs churn_0)
loaded=$(allocs churn_$instances)
if [ "$((loaded - base))" -ne "$instances" ] || [ "$loaded" -ne "$(frees churn_$instances)" ]; then
  echo "memcheck: $instances instances made $((loaded - base)) allocations, expected $instances"
  exit 1
fi
echo "memcheck: $instances instances, $((loaded - base)) allocations: one per instance"
passed=$((passed + 1))
echo "memcheck stage: $passed passed, 0 failed"
