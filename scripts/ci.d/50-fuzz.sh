#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Every libFuzzer target (ASan and UBSan, no recovery) side by side, each for
# a fixed time, from a scratch copy of its committed seed corpus: the
# committed corpora never change. The driver's two run 60 s, domectl's six
# readers 25 s each, so the stage takes about a minute beside its build. Any
# crash, leak or failed check fails.
set -euo pipefail
cd "$(dirname "$0")/../.."
driver_seconds=${SPEED_DOME_FUZZ_SECONDS:-60}
domectl_seconds=${SPEED_DOME_DOMECTL_FUZZ_SECONDS:-25}
driver_targets=(fuzz_parameters fuzz_call_stream)
domectl_targets=(fuzz_telnet_client fuzz_frame_decoder fuzz_script fuzz_joystick_mapping fuzz_api_input
                 fuzz_soap)
targets=("${driver_targets[@]}" "${domectl_targets[@]}")

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target "${targets[@]}"

seconds_of() {
  case " ${driver_targets[*]} " in
    *" $1 "*) echo "$driver_seconds" ;;
    *) echo "$domectl_seconds" ;;
  esac
}

pids=()
for target in "${targets[@]}"; do
  work=build/fuzz/run/$target
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  cp fuzz/corpus/"$target"/* "$work/corpus/"
  # The driver's trace lines go to stdout; libFuzzer reports on stderr.
  build/fuzz/bin/"$target" -max_total_time="$(seconds_of "$target")" -timeout=10 -rss_limit_mb=2048 \
    -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
    "$work/corpus" >"$work/log" 2>&1 &
  pids+=($!)
done

passed=0
failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log=build/fuzz/run/$target/log
  if wait "${pids[$i]}"; then
    execs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
    rate=$(awk '/stat::average_exec_per_sec/ {print $2}' "$log")
    cov=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | sed -E 's/.*(cov: [0-9]+ ft: [0-9]+ corp: [^ ]+).*/\1/')
    echo "$target: $execs executions in $(seconds_of "$target") s ($rate/s), $cov"
    passed=$((passed + 1))
  else
    echo "$target: FAILED (input kept in build/fuzz/run/$target/artifacts/)"
    tail -n 60 "$log"
    failed=$((failed + 1))
  fi
done
echo "fuzz stage: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
