#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the bench preset and runs the benchmark suite, the speed of domectl
# decode and listen next to xxd -p (bench/decode_speed.py), of run next to
# awk (bench/run_speed.py), serve's reply latency and requests per second
# (bench/serve_speed.py) and beside a minimal Beast server (bench/serve_floor.py),
# and domectl's start-up next to a C++ hello
# (bench/startup_cost.py), then judges the scan's
# growth goal by callgrind's instruction counts (exact, whatever the machine's
# load), and with --callgrind counts the instructions per request as well.
#
#   bash scripts/bench.sh [--callgrind] [--no-run] [benchmark flags...]
#
# By default each benchmark runs five times and the medians are reported,
# which keeps the figures steady on a busy machine; pass your own
# --benchmark_repetitions to change that. The whole run takes about two minutes.
set -euo pipefail
cd "$(dirname "$0")/.."

callgrind=false
run=true
args=()
for arg in "$@"; do
  case "$arg" in
    --callgrind) callgrind=true ;;
    --no-run) run=false ;;
    *) args+=("$arg") ;;
  esac
done

cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" --target speed_dome_bench speed_dome_request_cost domectl \
  startup_hello bench_peak_memory floor_server

if $run; then
  repetitions=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true)
  for arg in "${args[@]}"; do
    [[ "$arg" == --benchmark_repetitions=* ]] && repetitions=()
  done
  build/bench/bin/speed_dome_bench "${repetitions[@]}" "${args[@]}"
  echo
  python3 bench/decode_speed.py --domectl build/bench/bin/domectl
  echo
  python3 bench/run_speed.py --domectl build/bench/bin/domectl
  echo
  python3 bench/serve_speed.py --domectl build/bench/bin/domectl
  echo
  python3 bench/serve_floor.py --domectl build/bench/bin/domectl --floor build/bench/bin/floor_server
  echo
  python3 bench/line_bench.py --domectl build/bench/bin/domectl
  echo
  python3 bench/startup_cost.py --domectl build/bench/bin/domectl --hello build/bench/bin/startup_hello \
    --peak-memory build/bench/bin/bench_peak_memory
fi
echo
if $callgrind; then
  bash scripts/callgrind.sh build/bench
else
  bash scripts/callgrind.sh --scan-only build/bench
fi
