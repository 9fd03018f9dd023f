#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Configures, builds and runs every test suite, one stage after another.
# Each stage is a script in scripts/ci.d/, run in name order; a stage that
# fails does not stop the others. Each stage's passes and failures are
# counted from CTest's summaries and from the "... stage: N passed, N
# failed" lines of the stages that are not CTest (fuzzers, memcheck, bench
# smoke, release); a stage that stops without saying what failed counts as
# one failure. The last line is the total over every stage.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# The stages' builds go through ccache, whose results outlive the run: a
# later run, from any clone of the tree, compiles only what changed.
# Paths under the clone are hashed relative to it, so a clone in another
# folder finds the same results; the test builds' debug information then
# names sources relatively. The release stage keeps its exact paths (its
# files are byte for byte what a build without ccache makes: 80-release.sh).
# SPEED_DOME_CCACHE=0 builds without it.
if [ "${SPEED_DOME_CCACHE:-1}" != 0 ] && command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
  ccache --zero-stats >/dev/null
fi

# Most of the suites' time is waiting (deadlines, Wine, Chromium, qemu), not
# computing: at least four tests at a time, however few the cores.
export CTEST_PARALLEL_LEVEL=$(($(nproc) > 4 ? $(nproc) : 4))

log=$(mktemp)
trap 'rm -f "$log"' EXIT

# "PASSED FAILED" of one stage's output.
counts() {
  awk '/tests passed, [0-9]+ tests? failed out of/ { passed += $NF - $4; failed += $4 }
       / stage: [0-9]+ passed, [0-9]+ failed$/ { passed += $(NF - 3); failed += $(NF - 1) }
       END { print passed + 0, failed + 0 }' "$1"
}

summary=()
total_passed=0
total_failed=0
for stage in scripts/ci.d/*.sh; do
  name=$(basename "$stage" .sh)
  echo "=== stage: $name"
  status=0
  stage_started=$SECONDS
  bash "$stage" 2>&1 | tee "$log" || status=$?
  took=$((SECONDS - stage_started))
  read -r passed failed < <(counts "$log")
  if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
    failed=1
  fi
  summary+=("$name: $passed passed, $failed failed$([ "$status" -eq 0 ] || echo " (exit $status)"), $((took / 60)) min $((took % 60)) s")
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
done

echo "=== summary"
if [ -n "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]; then
  echo "ccache: $(ccache --print-stats | awk -F'\t' '$1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hits += $2 }
    $1 == "cache_miss" { misses += $2 } END { print hits + 0 " hits, " misses + 0 " misses" }')"
fi
printf '%s\n' "${summary[@]}"
echo "time: $((SECONDS / 60)) min $((SECONDS % 60)) s on $(nproc) cores"
echo "total: $total_passed passed, $total_failed failed"
[ "$total_failed" -eq 0 ]
