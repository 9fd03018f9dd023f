#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Shows that the benchmark suite and the callgrind driver build and run; the
# timings of so short a run mean nothing, so no goal is checked here.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" --target speed_dome_bench speed_dome_request_cost domectl \
  startup_hello bench_peak_memory floor_server
# Each run that ends well is one pass; set -e ends the stage at a failure.
passed=0
counted() { "$@"; passed=$((passed + 1)); }
counted build/bench/bin/speed_dome_bench --benchmark_min_time=0.01 --yardstick_max=65536
counted python3 bench/decode_speed.py --domectl build/bench/bin/domectl --size 2000000 --runs 1
counted python3 bench/run_speed.py --domectl build/bench/bin/domectl --lines 20000 --runs 1
counted python3 bench/serve_speed.py --domectl build/bench/bin/domectl --requests 200
counted python3 bench/serve_floor.py --domectl build/bench/bin/domectl --floor build/bench/bin/floor_server \
  --duration 1 --rounds 1
counted python3 bench/startup_cost.py --domectl build/bench/bin/domectl --hello build/bench/bin/startup_hello \
  --peak-memory build/bench/bin/bench_peak_memory
counted bash scripts/callgrind.sh build/bench 200
counted bash scripts/callgrind.sh --shipped build/shipped-cost 200
echo "bench smoke stage: $passed passed, 0 failed"
