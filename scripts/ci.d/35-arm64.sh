#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The driver and domectl cross-built for 64-bit ARM Linux (Debian's
# aarch64-linux-gnu compilers) and their tests run under qemu-user: the
# driver's unit, host-level, robustness and allocation tests, its exports and
# ABI against the baseline, and domectl's unit tests.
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
cmake --preset arm64 >/dev/null
cmake --build --preset arm64 -j "$(nproc)"
ctest --preset arm64 -j "$(nproc)"
echo "arm64 stage: $((SECONDS - started)) s"
