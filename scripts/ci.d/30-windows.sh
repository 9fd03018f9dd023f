#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The 64-bit Windows DLL, cross-built with MinGW-w64, and its whole CTest
# suite run under Wine. One wineserver stays up for the whole suite, in a
# prefix of its own under the build folder, so each test program starts fast.
set -euo pipefail
cd "$(dirname "$0")/../.."

started=$SECONDS
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)"

export WINEPREFIX="$PWD/build/windows/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
# Create the prefix (the first time) and start Wine's services here, with
# their output going nowhere: services started by the first test would
# inherit ctest's output pipe and keep it waiting after the suite ends.
init=--init
[ -f "$WINEPREFIX/.initialised" ] && init=
"$(command -v wine64 || echo /usr/lib/wine/wine64)" wineboot $init >/dev/null 2>&1
touch "$WINEPREFIX/.initialised"

ctest --preset windows -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}"
echo "windows stage: $((SECONDS - started)) s"
