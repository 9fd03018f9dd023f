#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks a dist/ folder made by scripts/release.sh from its files alone:
# SHA256SUMS; the version everywhere; in the tarball, the .debs and the zip,
# every shipped binary hardened, stripped with a debug link to a kept
# FILE.debug (the .debs' debug information is in their -dbgsym packages),
# exactly the eight exports (under the version node on Linux) and system
# DLLs only; pugixml and nettle in domectl-onvif and not in domectl;
# lintian on every .deb, with no error and no warning.
#
#   bash scripts/release/check_dist.sh DIST
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
dist=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
header=$root/include/sensormatic_speed_dome_ultra.h
mingw_objdump=x86_64-w64-mingw32-objdump

echo "== checksums"
(cd "$dist" && sha256sum --check --strict --quiet SHA256SUMS)
listed=$(awk '{print $2}' "$dist/SHA256SUMS" | sort)
present=$(cd "$dist" && ls | grep -vx SHA256SUMS | sort)
[ "$listed" = "$present" ] || { echo "SHA256SUMS lists: $listed; dist holds: $present" >&2; exit 1; }
echo "SHA256SUMS covers all $(wc -l <<<"$present") files"

echo "== versions"
python3 scripts/release/check_versions.py --source . --dist "$dist"

echo "== binaries"
tar -xzf "$dist"/*-linux-x86_64.tar.gz -C "$work"
unzip -q "$dist"/*-windows-x64.zip -d "$work"
for deb in "$dist"/*.deb; do
  case "$deb" in *-dbgsym_*) continue ;; esac
  dpkg-deb -x "$deb" "$work/deb"
done
tarball=$(echo "$work"/*-linux-x86_64)
zipped=$(echo "$work"/*-windows-x64)
linux_driver=$(ls "$tarball"/lib/libsensormatic_speed_dome_ultra.so.*.*.* | grep -v "\.debug$")
deb_driver=$(ls "$work"/deb/usr/lib/*/libsensormatic_speed_dome_ultra.so.*.*.*)
dll=$zipped/bin/sensormatic_speed_dome_ultra.dll

echo "== the driver for linking hosts and for loading ones"
# The SONAME a linked host records, its link, the development link, and the
# plain-named file of the driver folder: all one library.
for libdir in "$tarball/lib" "$(dirname "$deb_driver")"; do
  real=$(ls "$libdir"/libsensormatic_speed_dome_ultra.so.*.*.* | grep -v "\.debug$")
  soname=$(readelf -d "$real" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = libsensormatic_speed_dome_ultra.so.1 ] ||
    { echo "$real: SONAME '$soname', not libsensormatic_speed_dome_ultra.so.1" >&2; exit 1; }
  for name in "$soname" libsensormatic_speed_dome_ultra.so \
    sensormatic_speed_dome_ultra/1/libsensormatic_speed_dome_ultra.so; do
    [ "$(realpath "$libdir/$name")" = "$(realpath "$real")" ] ||
      { echo "$libdir/$name is not $real" >&2; exit 1; }
  done
  echo "${real#"$work"/}: SONAME $soname; $soname, the development link and the driver folder's file lead to it"
done

echo "== the runtime package beside the next major version's"
# Debian Policy 8.2: every file of the library package has a name that
# changes with the SONAME, so libsensormatic-speed-dome-ultra2 can be
# installed beside it.
runtime_files=$(dpkg-deb -c "$dist"/libsensormatic-speed-dome-ultra1_*.deb | awk '$1 !~ /^d/ {print $6}')
unversioned=$(grep -vE '^\./usr/(lib/[^/]+/libsensormatic_speed_dome_ultra\.so\.1(\.|$)|lib/[^/]+/sensormatic_speed_dome_ultra/1/|share/doc/libsensormatic-speed-dome-ultra1/|share/lintian/overrides/libsensormatic-speed-dome-ultra1$)' \
  <<<"$runtime_files" || true)
[ -z "$unversioned" ] ||
  { echo "libsensormatic-speed-dome-ultra1 ships files whose names do not change with the SONAME:" >&2; echo "$unversioned" >&2; exit 1; }
echo "libsensormatic-speed-dome-ultra1: all $(wc -l <<<"$runtime_files") files named for SONAME 1"

echo "== third-party notices"
# Every archive carries the notices; every package names its binaries'
# components in its copyright file and carries the notices beside it.
# The archives' copy is THIRD_PARTY_NOTICES with the versions of the build
# (Version: under each component the binaries take).
unstamped() { grep -v '^Version: ' "$@"; }
for notices in "$tarball/THIRD_PARTY_NOTICES" "$zipped/THIRD_PARTY_NOTICES"; do
  unstamped "$notices" | cmp "$root/THIRD_PARTY_NOTICES" - ||
    { echo "$notices: not THIRD_PARTY_NOTICES" >&2; exit 1; }
done
for package in libsensormatic-speed-dome-ultra1:libsensormatic_speed_dome_ultra.so domectl:domectl,domectl-onvif; do
  doc=$work/deb/usr/share/doc/${package%%:*}
  zcat "$doc/THIRD_PARTY_NOTICES.gz" | unstamped | cmp "$root/THIRD_PARTY_NOTICES" -
  binaries=${package#*:}
  python3 scripts/release/third_party.py covers THIRD_PARTY_NOTICES "$doc/copyright" ${binaries//,/ }
done
stamped=$(grep -c '^Version: ' "$tarball/THIRD_PARTY_NOTICES" || true)
components=$(grep -c '^Component: ' "$root/THIRD_PARTY_NOTICES")
[ "$stamped" = "$components" ] ||
  { echo "the archives' notices give versions for $stamped of $components components" >&2; exit 1; }
built_using=$(dpkg-deb --field "$dist"/domectl_*.deb Static-Built-Using)
[ -n "$built_using" ] || { echo "domectl's package has no Static-Built-Using" >&2; exit 1; }
echo "THIRD_PARTY_NOTICES in the tarball, the zip and the packages; domectl Static-Built-Using: $built_using"

echo "== the archives' READMEs"
# Every relative link of their READMEs leads to a file of the archive.
python3 - "$tarball/README.md" "$zipped/README.md" "$zipped/README-windows.md" <<'EOF'
import pathlib, re, sys
faults = []
for readme in map(pathlib.Path, sys.argv[1:]):
    if not readme.exists():
        faults.append(f"{readme}: missing")
        continue
    links = [link.split("#")[0] for link in re.findall(r"\]\(([^)\s]+)\)", readme.read_text())
             if not re.match(r"[a-z]+:|#", link)]
    dead = [link for link in links if not (readme.parent / link).exists()]
    faults += [f"{readme}: dead link {link}" for link in dead]
    print(f"{readme}: {len(links)} links, all inside the archive" if not dead else "", end="\n" if not dead else "")
sys.exit("\n".join(faults) if faults else 0)
EOF

tarball_onvif=$tarball/libexec/domectl/domectl-onvif
deb_onvif=$work/deb/usr/libexec/domectl/domectl-onvif
bash scripts/release/check_hardening.sh "$linux_driver" "$tarball/bin/domectl" "$tarball_onvif" \
  "$deb_driver" "$work/deb/usr/bin/domectl" "$deb_onvif" "$dll" "$zipped/bin/domectl.exe"

# Stripped: no symbol table and no debug sections; and a debug link to
# FILE.debug beside it, which holds the debug information.
stripped() {  # TOOL_PREFIX FILE [dbgsym]
  local tools=$1 file=$2 sections symbols link
  sections=$("${tools}objdump" -h "$file")
  symbols=$("${tools}objdump" -t "$file" 2>&1)
  if grep -q ' \.debug_' <<<"$sections" || ! grep -q 'no symbols' <<<"$symbols"; then
    echo "$file: not stripped" >&2
    return 1
  fi
  if [ "${3:-}" = dbgsym ]; then
    echo "$file: stripped (debug information in its -dbgsym package)"
    return 0
  fi
  "${tools}objcopy" --dump-section .gnu_debuglink="$work/link" "$file" "$work/scratch"
  link=$(tr '\0' '\n' <"$work/link" | head -n 1)
  [ "$link" = "$(basename "$file").debug" ] || { echo "$file: debug link '$link'" >&2; return 1; }
  grep -q ' \.debug_info' <<<"$("${tools}objdump" -h "$file.debug")" ||
    { echo "$file.debug: no debug information" >&2; return 1; }
  echo "$file: stripped, debug link to $link"
}
stripped "" "$linux_driver"
stripped "" "$tarball/bin/domectl"
stripped "" "$tarball_onvif"
stripped "" "$deb_driver" dbgsym
stripped "" "$work/deb/usr/bin/domectl" dbgsym
stripped "" "$deb_onvif" dbgsym
stripped x86_64-w64-mingw32- "$dll"
stripped x86_64-w64-mingw32- "$zipped/bin/domectl.exe"

for library in "$linux_driver" "$deb_driver"; do
  cmake -DLIBRARY="$library" -DHEADER="$header" -DNM=nm -DVERSION_NODE=SENSORMATIC_SPEED_DOME_ULTRA_1 \
    -P tests/check_exports.cmake
done
cmake -DHEADER="$header" -DOBJDUMP="$mingw_objdump" -DDLL="$dll" -P tests/windows/check_dll_exports.cmake
cmake -DHEADER="$header" -DDEF="$zipped/lib/sensormatic_speed_dome_ultra.def" \
  -P tests/windows/check_dll_exports.cmake
cmake -DOBJDUMP="$mingw_objdump" "-DALLOWED=KERNEL32.dll;msvcrt.dll;ADVAPI32.dll" -DDLL="$dll" \
  -P tests/windows/check_dll_imports.cmake

# A PDB beside each PE file, the one its CodeView record names: the same
# name and GUID, so Visual Studio and WinDbg take it for the binary; and
# full, not public symbols alone: a type of the binary's own code, and the
# line table of one of its sources.
for entry in "$dll|speed_dome::DriverInstance|src/library/exports.cpp" \
  "$zipped/bin/domectl.exe|domectl::GlobalOptions|tools/domectl/main.cpp"; do
  IFS='|' read -r pe type source <<<"$entry"
  pdb=${pe%.*}.pdb
  record=$("$mingw_objdump" -p "$pe" | sed -n 's/.*format RSDS signature \([0-9a-f]*\) age [0-9]* pdb \(.*\))$/\1 \2/p')
  [ "${record#* }" = "$(basename "$pdb")" ] ||
    { echo "$pe: its CodeView record names '${record#* }', not $(basename "$pdb")" >&2; exit 1; }
  [ -f "$pdb" ] || { echo "$pe: no $(basename "$pdb") beside it" >&2; exit 1; }
  guid=$(llvm-pdbutil dump -summary "$pdb" | sed -n 's/^ *GUID: {\(.*\)}$/\1/p' | tr -d - | tr A-F a-f)
  [ "$guid" = "${record%% *}" ] ||
    { echo "$pdb: GUID $guid, the binary records ${record%% *}" >&2; exit 1; }
  # The type's definition, with its members: not a forward reference alone.
  llvm-pdbutil dump -types "$pdb" | awk -v type="\`$type\`" '
    /^ *0x[0-9A-F]+ \| / { record = /LF_(STRUCTURE|CLASS) / && substr($0, length($0) - length(type) + 1) == type }
    record && /field list: 0x/ { found = 1 }
    END { exit !found }' || { echo "$pdb: no type $type with its members" >&2; exit 1; }
  lines=$(llvm-pdbutil dump -l "$pdb" | awk -v source="/$source " '
    index($0, source) { file = 1; next }
    /^[^ ]/ { file = 0 }
    file && /line\/addr entries = [1-9]/ { count++ }
    END { print count + 0 }')
  [ "$lines" -gt 0 ] || { echo "$pdb: no line table of $source" >&2; exit 1; }
  echo "$pe: CodeView record of $(basename "$pdb"), GUID $guid, beside it; its types ($type) and lines ($source, $lines blocks)"
done

# The file properties name who made them, as Windows shows them.
for pe in "$dll" "$zipped/bin/domectl.exe"; do
  python3 - "$pe" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
value = "the sensormatic_speed_dome_ultra authors"
if "CompanyName".encode("utf-16-le") not in data or value.encode("utf-16-le") not in data:
    sys.exit(f"{sys.argv[1]}: no CompanyName '{value}' in its VERSIONINFO")
print(f"{sys.argv[1]}: CompanyName {value}")
EOF
done

echo "== onvif's libraries in domectl-onvif alone"
# Read from the tarball's FILE.debug and from domectl's -dbgsym package.
dpkg-deb -x "$dist"/domectl-dbgsym_*.deb "$work/domectl-dbgsym"
bash scripts/release/check_onvif_libraries.sh "$tarball/bin/domectl" "$tarball_onvif"
bash scripts/release/check_onvif_libraries.sh "$work/deb/usr/bin/domectl" "$deb_onvif" \
  "$work/domectl-dbgsym/usr/lib/debug"

echo "== ABI"
# The tarball's driver with its debug file, the package's with its -dbgsym.
bash scripts/release/check_abi.sh "$linux_driver" "$tarball/lib"
dpkg-deb -x "$dist"/libsensormatic-speed-dome-ultra1-dbgsym_*.deb "$work/dbgsym"
bash scripts/release/check_abi.sh "$deb_driver" "$work/dbgsym/usr/lib/debug"

echo "== lintian"
# Every package, the -dbgsym ones included: nothing filtered out. The
# pedantic tags are answered or overridden with a reason (debian/*overrides);
# a snapshot leaves two overrides unused (its changelog has two entries).
report=$(lintian --pedantic --display-info "$dist"/*.changes 2>&1 | grep -v 'running with root privileges' || true)
[ -z "$report" ] || echo "$report"
if grep -qE '^[EWP]: ' <<<"$report"; then
  echo "lintian: errors, warnings or pedantic tags" >&2
  exit 1
fi
echo "lintian --pedantic: no error, no warning, no pedantic tag on the source package and $(ls "$dist"/*.deb | wc -l) packages"
