#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The whole CTest suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# then again under ThreadSanitizer, the concurrency test (64 instances from
# 16 threads) among it.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc)

export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"
