#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the driver and domectl, the stand-in host, and runs the sample tour:
# each frame the driver hands over, printed in hex with its meaning. No
# hardware needed. Arguments go to `domectl run`, so
#   bash scripts/run-example.sh --port /dev/ttyUSB0 --address 1 --echo
# drives a real dome; a last argument that names a script (it ends in
# .domectl or is a file, or is - for standard input) is played in place of
# the tour:
#   bash scripts/run-example.sh --port mypty my.domectl
# Paths are taken from where it was started, although it runs from the
# source tree. The build's progress goes to standard error, the tour's
# listing alone to standard output.
set -euo pipefail
started_in=$PWD
cd "$(dirname "$0")/.."

# A relative path as seen from where the script was started.
from_start() {
    case $1 in
    /* | *://* | -) printf '%s' "$1" ;;
    *) printf '%s' "$started_in/$1" ;;
    esac
}

arguments=()
script=examples/tour.domectl
# Options of domectl run whose value follows them; those naming files are
# kept pointing where they pointed.
takes_value='^--(port|library|address|params|trace)$'
takes_path='^--(port|library)$'
count=$#
for ((i = 1; i <= count; i++)); do
    argument=${!i}
    if [[ $argument =~ $takes_value && i -lt count ]]; then
        next=$((i + 1))
        value=${!next}
        [[ $argument =~ $takes_path ]] && value=$(from_start "$value")
        arguments+=("$argument" "$value")
        i=$next
    elif [[ $argument =~ ^(--port|--library)=(.*)$ ]]; then
        arguments+=("${BASH_REMATCH[1]}=$(from_start "${BASH_REMATCH[2]}")")
    elif ((i == count)) && [[ $argument == - ]]; then
        script=-
    elif ((i == count)) && [[ $argument != -* ]] &&
        [[ $argument == *.domectl || -f $(from_start "$argument") ]]; then
        script=$(from_start "$argument")
    else
        arguments+=("$argument")
    fi
done

bash scripts/install-deps.sh build >&2
echo "building domectl into build/tools/bin/ (the first build takes a minute or so)" >&2
cmake --preset tools >/dev/null
cmake --build --preset tools -j "$(nproc)" --target domectl >&2
build/tools/bin/domectl run "${arguments[@]}" "$script"
