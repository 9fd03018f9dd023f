#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Instructions per request, and how the parameter scan grows with its text,
# counted by callgrind: stable where timings are not. Each kind runs in its
# own valgrind run, collecting only inside the driver's measure_* functions,
# one call of which is one request (or one init over a long text).
#
#   bash scripts/callgrind.sh [--scan-only] [--shipped] [BUILD_DIR] [COUNT]
#                                           (default build/bench, 20000)
#
# --shipped counts the library as it ships instead: the release preset's
# flags (-O2 and the hardening), configured and built into BUILD_DIR
# (default build/shipped-cost) with only the callgrind driver beside the
# library.
#
# Exits 1 when a goal is missed: a round of five requests costs at most 660
# instructions, twice the floor of its seven frames built and summed, one
# indirect call each, and two trace lines, each under the stream's lock; scanning a 4 MiB text costs at
# most 4.5 times a 1 MiB one.
set -euo pipefail
cd "$(dirname "$0")/.."

requests=true
shipped=false
while [ $# -gt 0 ]; do
  case "$1" in
    --scan-only) requests=false ;;
    --shipped) shipped=true ;;
    *) break ;;
  esac
  shift
done
if $shipped; then
  build=${1:-build/shipped-cost}
  cmake --preset release -B "$build" -DSPEED_DOME_BUILD_BENCH=ON -DSPEED_DOME_BUILD_TOOLS=OFF >/dev/null
  cmake --build "$build" -j "$(nproc)" --target speed_dome_request_cost >/dev/null
  echo "the shipped build: release preset, $build"
else
  build=${1:-build/bench}
fi
count=${2:-20000}
driver=$build/bin/speed_dome_request_cost
if [ ! -x "$driver" ]; then
  echo "no $driver: build it first with: bash scripts/bench.sh --no-run" >&2
  exit 1
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Total instructions collected in one run of KIND with N calls.
collected() {  # kind, calls
  valgrind --tool=callgrind --collect-atstart=no '--toggle-collect=*measure_*' \
    --callgrind-out-file="$out/$1.out" \
    "$driver" "$1" "$2" >/dev/null 2>"$out/$1.log" ||
    { cat "$out/$1.log" >&2; exit 1; }
  awk '/^(summary|totals):/ { print $2; exit }' "$out/$1.out"
}

declare -A cost  # instructions per call, by kind
missed=0

# Prints "met" or "NOT met" for a goal and remembers a miss.
judge() {  # what, figure, goal text, ok (0 or 1)
  if [ "$4" = 1 ]; then
    echo "$1: $2 (goal: $3): met"
  else
    echo "$1: $2 (goal: $3): NOT met"
    missed=1
  fi
}

if $requests; then
  printf '%-16s %-50s %12s\n' request what instructions
  printf '%-16s %-50s %12s\n' ------- ---- ------------
  row() {  # kind, description
    local total
    total=$(collected "$1" "$count")
    awk -v t="$total" -v n="$count" -v k="$1" -v d="$2" \
      'BEGIN { printf "%-16s %-50s %12.1f\n", k, d, t / n }'
    cost[$1]=$((total / count))
  }
  row pan_tilt "movePtz(-5000, 3000, 0): 2 speed frames, Pan+Tilt"
  row zoom "movePtz(0, 0, 1): ZOOM_PLUS"
  row stop "movePtz(0, 0, 0) after a move: PAN_STOP, TILT_STOP"
  row focus "execute(19, 1): FOCUS_PLUS"
  row preset "execute(102, 3): preset 3 of table A"
  row arrow "handleEvent(NORTH|SOUTH|WEST|EAST, press) in turn"
  row toggle "handleEvent(TOGGLE, press|release)"
  row round "pan+tilt, zoom, stop, preset, arrow: 7 frames"
  row round_zoom_first "zoom, pan+tilt, stop, preset, arrow: 8 frames"
  row init_release "init with the typical text, then release"
  echo
fi

# The scan: an init over a 1 MiB and a 4 MiB text of each kind, twice each;
# the instructions are exact, so two calls are as good as a thousand.
scans=2
printf '%-8s %16s %16s %10s\n' text '1 MiB' '4 MiB' '4 / 1'
printf '%-8s %16s %16s %10s\n' ---- ----- ----- -----
for kind in dense sparse; do
  one=$(($(collected "scan_${kind}_1m" "$scans") / scans))
  four=$(($(collected "scan_${kind}_4m" "$scans") / scans))
  cost[scan_${kind}_1m]=$one
  cost[scan_${kind}_4m]=$four
  awk -v k="$kind" -v a="$one" -v b="$four" 'BEGIN { printf "%-8s %16d %16d %10.2f\n", k, a, b, b / a }'
done
echo

if $requests; then
  judge "round of five requests" "${cost[round]} instructions" "at most 660" \
    "$((${cost[round]} <= 660))"
fi
for kind in dense sparse; do
  one=${cost[scan_${kind}_1m]}
  four=${cost[scan_${kind}_4m]}
  judge "scan/$kind: 4 MiB / 1 MiB" "$(awk -v a="$one" -v b="$four" 'BEGIN { printf "%.2f", b / a }')x instructions" \
    "at most 4.5" "$((four * 2 <= one * 9))"
done
exit "$missed"
