#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The Linux build with warnings as errors, and its whole CTest suite.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$(nproc)"
ctest --preset ci -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}"
