#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the driver and domectl, the stand-in host, and runs the sample tour:
# each frame the driver hands over, printed in hex with its meaning. No
# hardware needed. Arguments go to `domectl run`, so
#   bash scripts/run-example.sh --port /dev/ttyUSB0 --address 1 --echo
# drives a real dome. The build's progress goes to standard error, the tour's
# listing alone to standard output.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build >&2
echo "building domectl into build/tools/bin/ (the first build takes a minute or so)" >&2
cmake --preset tools >/dev/null
cmake --build --preset tools -j "$(nproc)" --target domectl >&2
build/tools/bin/domectl run "$@" examples/tour.domectl
