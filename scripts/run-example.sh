#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the driver and domectl, the stand-in host, and runs the sample tour:
# each frame the driver hands over, printed in hex with its meaning. No
# hardware needed; add --port /dev/ttyUSB0 to drive a real dome.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build
cmake --preset tools >/dev/null
cmake --build --preset tools -j "$(nproc)" --target domectl >/dev/null
build/tools/bin/domectl run examples/tour.domectl
