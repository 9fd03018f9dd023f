#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The Debian package build of a release as debian/rules ran it
# (scripts/release.sh keeps it in build/release/): every compile command
# carries dpkg-buildflags' flags and no optimisation of its own; the unit and
# host-level tests ran in dh_auto_test and passed. Then, in a copy of the
# source tree, the configure step under DEB_BUILD_OPTIONS="noopt nocheck":
# -O0 alone, and no tests built.
#
#   bash scripts/release/check_debian_build.sh RELEASE_WORK   (build/release of a release)
set -euo pipefail
release=$(realpath "$1")
source=$release/debian/sensormatic-speed-dome-ultra
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# dpkg-buildflags as debian/rules sets it up, in TREE.
flags_of() {  # TREE VARIABLE [DEB_BUILD_OPTIONS]
  (cd "$1" && DEB_BUILD_OPTIONS=${3:-} make -s -f debian/rules -f - print-flags <<EOF
print-flags:
	@dpkg-buildflags --get $2
EOF
  )
}

# Every compile command of TREE's build holds dpkg-buildflags' flags whole,
# and no -O but theirs.
holds_flags() {  # TREE LABEL [DEB_BUILD_OPTIONS]
  python3 - "$1/obj-x86_64-linux-gnu/compile_commands.json" "$2" "$(flags_of "$1" CFLAGS "${3:-}")" \
    "$(flags_of "$1" CXXFLAGS "${3:-}")" <<'EOF'
import json, re, sys
commands, label, cflags, cxxflags = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
faults, checked = [], 0
for entry in json.load(open(commands)):
    command = entry["command"]
    flags = cxxflags if re.search(r"\.(cpp|cc|cxx)$", entry["file"]) else cflags
    levels = set(re.findall(r"(?<!\S)-O\S*", command))
    wanted = set(re.findall(r"(?<!\S)-O\S*", flags))
    if f" {flags} " not in f" {command} ":
        faults.append(f"{entry['file']}: not dpkg-buildflags' '{flags}'")
    elif levels != wanted:
        faults.append(f"{entry['file']}: optimisation {' '.join(sorted(levels))}, not {' '.join(sorted(wanted))}")
    checked += 1
for fault in faults[:10]:
    print(f"{label}: {fault}", file=sys.stderr)
if faults or not checked:
    sys.exit(f"{label}: {len(faults)} of {checked} compile commands without dpkg-buildflags' flags")
print(f"{label}: all {checked} compile commands carry dpkg-buildflags' flags ({cxxflags})")
EOF
}

echo "== the Debian build's flags and tests"
holds_flags "$source" "package build"
log=$release/debian-build.log
for test in unit_tests host_tests c_api_test exports_match_header; do
  grep -qE "Test +#[0-9]+: $test \.+ +Passed" "$log" ||
    { echo "dh_auto_test did not run $test, or it failed (see $log)" >&2; exit 1; }
done
grep -E '^100% tests passed' "$log" | sed 's/^/dh_auto_test: /'

echo "== DEB_BUILD_OPTIONS=\"noopt nocheck\""
copy=$work/source
mkdir "$copy"
(cd "$source" && tar --exclude=./obj-x86_64-linux-gnu --exclude=./debian/.debhelper -cf - .) | tar -xf - -C "$copy"
(cd "$copy" && DEB_BUILD_OPTIONS="noopt nocheck" debian/rules override_dh_auto_configure >"$work/configure.log" 2>&1) ||
  { cat "$work/configure.log" >&2; exit 1; }
holds_flags "$copy" "noopt" "noopt nocheck"
grep -q '^SPEED_DOME_BUILD_TESTS:BOOL=OFF$' "$copy/obj-x86_64-linux-gnu/CMakeCache.txt" ||
  { echo "nocheck: the tests are configured all the same" >&2; exit 1; }
echo "nocheck: no tests configured"
