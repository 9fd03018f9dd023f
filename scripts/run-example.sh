#!/usr/bin/env bash
# Builds the library and a small example host, and prints the frames of a
# short session in hex.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target sensormatic_speed_dome_ultra example_host >/dev/null
cd build/default/bin && ./example_host ./libsensormatic_speed_dome_ultra.so
