#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# domectl links neither pugixml nor nettle, and loads neither: both are
# domectl-onvif's alone, so that the other commands do not bind their
# symbols at start-up. domectl-onvif holds both, linked in statically,
# which shows that the check sees them where they are. The symbols are read
# from FILE's own table, else from FILE.debug beside it, else from the file
# of its build ID under DEBUG_ROOT (a -dbgsym package's usr/lib/debug).
#
#   check_onvif_libraries.sh DOMECTL DOMECTL_ONVIF [DEBUG_ROOT]   (NM= for another target's, default nm)
set -euo pipefail
(($# >= 2)) || { echo "usage: $0 DOMECTL DOMECTL_ONVIF [DEBUG_ROOT]" >&2; exit 2; }
debug_root=${3:-}
failed=0

symbol_file() {
  local file=$1 id sections
  # Read whole before grep -q leaves early: a reader cut off fails the pipe.
  sections=$(readelf -SW "$file")
  if grep -q ' \.symtab ' <<<"$sections"; then
    echo "$file"
  elif [ -f "$file.debug" ]; then
    echo "$file.debug"
  else
    id=$(readelf -nW "$file" | sed -n 's/.*Build ID: *//p')
    if [ -n "$debug_root" ] && [ -f "$debug_root/.build-id/${id:0:2}/${id:2}.debug" ]; then
      echo "$debug_root/.build-id/${id:0:2}/${id:2}.debug"
    else
      echo "$file: stripped, and no symbols beside it or under '$debug_root'" >&2
      return 1
    fi
  fi
}

# How many of FILE's symbols are pugixml's and nettle's, and the shared
# libraries of theirs it needs.
taken() {
  local file=$1 from symbols
  from=$(symbol_file "$file")
  symbols=$("${NM:-nm}" -C "$from")
  pugixml=$(grep -c ' pugi::' <<<"$symbols" || true)
  nettle=$(grep -Ec ' _?nettle_' <<<"$symbols" || true)
  needed=$(readelf -dW "$file" | sed -n 's/.*(NEEDED).*\[\(lib\(pugixml\|nettle\|hogweed\)[^]]*\)\].*/\1/p' |
    tr '\n' ' ')
  needed=${needed% }
}

taken "$1"
if ((pugixml + nettle)) || [ -n "$needed" ]; then
  echo "$1: takes onvif's libraries: $pugixml pugixml and $nettle nettle symbols, needs ${needed:-neither shared library}" >&2
  failed=1
else
  echo "$1: no pugixml nor nettle symbol, neither library needed"
fi
taken "$2"
if ((pugixml == 0 || nettle == 0)) || [ -n "$needed" ]; then
  echo "$2: $pugixml pugixml and $nettle nettle symbols, needs ${needed:-neither shared library}: not both linked in statically" >&2
  failed=1
else
  echo "$2: $pugixml pugixml and $nettle nettle symbols, linked in statically"
fi
exit "$failed"
