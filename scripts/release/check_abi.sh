#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The ABI gate: the driver as built against the ABI of the released one,
# kept as libabigail's XML (abidw) in src/library/abi/. A change that breaks
# a host (an export gone, a type changed) fails, unless the major version,
# and with it the SONAME, moved; an addition is reported and passes.
#
#   bash scripts/release/check_abi.sh LIBRARY [DEBUG_DIR]
#       LIBRARY: the shipped .so; DEBUG_DIR: the folder of its FILE.debug
#   bash scripts/release/check_abi.sh --write LIBRARY [DEBUG_DIR]
#       writes the baseline anew from LIBRARY (after a release with a new
#       major version)
set -euo pipefail
cd "$(dirname "$0")/../.."
write=false
if [ "${1:-}" = --write ]; then
  write=true
  shift
fi
library=$1
debug_dir=${2:-$(dirname "$library")}
baseline=src/library/abi/libsensormatic_speed_dome_ultra.so.1.abi
# Only the header's types are the hosts' concern; the paths of the build stay out.
abidw_options=(--headers-dir include --drop-private-types --no-show-locs --no-corpus-path
  --no-comp-dir-path --debug-info-dir "$debug_dir")

if $write; then
  abidw "${abidw_options[@]}" --out-file "$baseline" "$library"
  echo "ABI baseline written: $baseline"
  exit 0
fi

soname_of() { sed -nE "s/^<abi-corpus [^>]*soname='([^']+)'.*/\1/p" "$1" | head -n 1; }
new_soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
status=0
# Every type an export reaches counts, the C library's typedefs included.
# The baseline is x86-64's; another 64-bit target (arm64) has the same
# types, so the gate holds it to the same baseline.
report=$(abidiff --no-architecture --debug-info-dir2 "$debug_dir" "$baseline" "$library" 2>&1) || status=$?
if ((status & 3)); then
  echo "$report" >&2
  echo "abidiff could not compare $library with $baseline (status $status)" >&2
  exit 1
fi
# abidiff marks only a removal as incompatible; a changed export (another
# parameter or return type) breaks a host as much.
count() {  # WORD: the sum of "N WORD" over the change summaries
  { grep -E 'changes summary:' <<<"$report" || true; } | { grep -oE "[0-9]+ $1" || true; } |
    awk '{n += $1} END {print n + 0}'
}
breaking=$(($(count Removed) + $(count Changed)))
if ((status & 8 || breaking > 0)); then
  echo "$report"
  if [ "$new_soname" != "$(soname_of "$baseline")" ]; then
    echo "ABI: changes that break a host, with a new SONAME $new_soname: a new major version" \
      "(write the baseline anew once it is released)"
    exit 0
  fi
  echo "ABI: $library breaks hosts built against $(soname_of "$baseline"), and the major version" \
    "did not move" >&2
  exit 1
fi
if (($(count Added) > 0)); then
  echo "$report"
  echo "ABI: additions only, compatible with $(soname_of "$baseline")"
  exit 0
fi
if ((status & 4)); then
  echo "$report"
fi
echo "ABI: the same as the baseline, $(soname_of "$baseline")"
