#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Runs one Windows program under Wine: wine_run.sh WINE64 PREFIX PROGRAM [ARGS...]
# The prefix belongs to the build folder. Its first use creates it under a
# lock, so parallel tests never race to initialise it.
set -eu
wine64=$1
prefix=$2
shift 2

export WINEPREFIX="$prefix"
export WINEDEBUG=-all
# No Mono or Gecko: the tests are console programs.
export WINEDLLOVERRIDES="mscoree=;mshtml="

if [ ! -f "$prefix/.initialised" ]; then
    mkdir -p "$prefix"
    (
        flock 9
        if [ ! -f "$prefix/.initialised" ]; then
            "$wine64" wineboot --init >/dev/null 2>&1
            touch "$prefix/.initialised"
        fi
    ) 9>"$prefix.lock"
fi

exec "$wine64" "$@"
