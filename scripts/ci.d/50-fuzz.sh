#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Both libFuzzer targets (ASan and UBSan, no recovery) side by side for a fixed
# time each, from a scratch copy of their committed seed corpora: the
# committed corpora never change. Any crash, leak or failed check fails.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${SPEED_DOME_FUZZ_SECONDS:-60}
targets=(fuzz_parameters fuzz_call_stream fuzz_soap)
# domectl onvif's SOAP reader: a short run beside the driver's two.
declare -A seconds_of=([fuzz_soap]=$((seconds < 20 ? seconds : 20)))

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target "${targets[@]}"

pids=()
for target in "${targets[@]}"; do
  work=build/fuzz/run/$target
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  cp fuzz/corpus/"$target"/* "$work/corpus/"
  # The driver's trace lines go to stdout; libFuzzer reports on stderr.
  build/fuzz/bin/"$target" -max_total_time="${seconds_of[$target]:-$seconds}" -timeout=10 -rss_limit_mb=2048 \
    -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
    "$work/corpus" >"$work/log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log=build/fuzz/run/$target/log
  if wait "${pids[$i]}"; then
    execs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
    rate=$(awk '/stat::average_exec_per_sec/ {print $2}' "$log")
    cov=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | sed -E 's/.*(cov: [0-9]+ ft: [0-9]+ corp: [^ ]+).*/\1/')
    echo "$target: $execs executions in ${seconds_of[$target]:-$seconds} s ($rate/s), $cov"
  else
    echo "$target: FAILED (input kept in build/fuzz/run/$target/artifacts/)"
    tail -n 60 "$log"
    failed=1
  fi
done
exit "$failed"
