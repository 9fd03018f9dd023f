#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The driver cross-built for 64-bit ARM Linux (Debian's aarch64-linux-gnu
# compilers) and its tests run under qemu-user: the unit, host-level,
# robustness and allocation tests, its exports and ABI against the baseline.
# domectl is left out here: its build is six times the driver's (about four
# minutes on two cores); `cmake --build --preset arm64` builds it too, and
# `ctest --preset arm64` then runs its unit tests under qemu as well.
# The test preset leaves out three suites and one group of cases:
#   domectl_cli_tests, readme_commands  start domectl as a program of this
#                                       machine (no binfmt handler for arm64 here)
#   domectl_wine_serve_api              serve's deadlines (0.5 to 5 s) are its
#                                       behaviour; qemu under load misses them
#   MatcherAgreesWithSscanf.*           sscanf on millions of inputs: 220 s under
#                                       qemu; the native suites run it
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/install-deps.sh arm64

started=$SECONDS
cmake --preset arm64 -B build/arm64-ci -DSPEED_DOME_BUILD_TOOLS=OFF >/dev/null
cmake --build build/arm64-ci -j "$(nproc)"
ctest --preset arm64 --test-dir build/arm64-ci -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}"
echo "arm64 stage: $((SECONDS - started)) s"
