#!/usr/bin/env bash
# Instructions per request, counted by callgrind: stable where timings are not.
# Each request kind runs COUNT times in its own valgrind run, collecting only
# inside the driver's measure_* functions, one call of which is one request.
#
#   bash scripts/callgrind.sh [BUILD_DIR] [COUNT]     (default build/bench, 20000)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/bench}
count=${2:-20000}
driver=$build/bin/speed_dome_request_cost
if [ ! -x "$driver" ]; then
  echo "no $driver: build it first with: bash scripts/bench.sh --no-run" >&2
  exit 1
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Total instructions collected in one run of a kind.
collected() {
  valgrind --tool=callgrind --collect-atstart=no '--toggle-collect=*measure_*' \
    --callgrind-out-file="$out/$1.out" \
    "$driver" "$1" "$count" >/dev/null 2>"$out/$1.log" ||
    { cat "$out/$1.log" >&2; exit 1; }
  awk '/^(summary|totals):/ { print $2; exit }' "$out/$1.out"
}

printf '%-16s %-50s %12s\n' request what instructions
printf '%-16s %-50s %12s\n' ------- ---- ------------
row() {  # kind, description
  local total
  total=$(collected "$1")
  awk -v t="$total" -v n="$count" -v k="$1" -v d="$2" \
    'BEGIN { printf "%-16s %-50s %12.1f\n", k, d, t / n }'
  eval "cost_$1=\$(( total / count ))"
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

limit=600
# shellcheck disable=SC2154  # set by row
if [ "$cost_round" -le "$limit" ]; then
  echo "round of five requests: $cost_round instructions (goal: at most $limit): met"
else
  echo "round of five requests: $cost_round instructions (goal: at most $limit): NOT met"
fi
