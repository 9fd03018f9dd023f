#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds and runs examples/consumer against the artifacts of a dist/ folder
# alone, as an integrator would:
#   1. the tarball, unpacked into a folder whose path has a space: the consumer
#      built with find_package and with pkg-config, run; its domectl info;
#   2. the .debs installed with dpkg -i: the consumer built against the
#      system, run; domectl info; the packages purged again, the machine left
#      as it was (refuses to run where they are installed already);
#   3. the zip: the consumer built with MinGW against its CMake package and
#      linked once more against the MSVC-format import library (clang for
#      x86_64-pc-windows-msvc, lld-link), run under Wine with domectl.exe info.
#
#   bash scripts/release/check_consumers.sh DIST      (as root, or with sudo)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
dist=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/speed-dome-consumers.XXXXXX")
consumer=$root/examples/consumer
packages=(sensormatic-speed-dome-ultra sensormatic-speed-dome-ultra-dev domectl)
sudo=
[ "$(id -u)" -eq 0 ] || sudo=sudo
installed_by_us=false
wineserver_up=false
cleanup() {
  if $installed_by_us; then
    $sudo dpkg --purge "${packages[@]}" >/dev/null 2>&1 || true
  fi
  if $wineserver_up; then
    wineserver -k 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The consumer's own check: every frame of its session as expected.
run_consumer() {
  local output
  output=$("$@")
  grep -q 'frames as expected' <<<"$output" || { echo "$output" >&2; return 1; }
  echo "  $(grep 'frames as expected' <<<"$output")"
}
# domectl info: the models of the driver it found by itself.
domectl_info() {
  local output
  output=$("$@" info)
  grep -q '^  Sensormatic SpeedDome Ultra' <<<"$output" || { echo "$output" >&2; return 1; }
  echo "  $(basename "${@: -1}") info: models listed"
}

echo "== tarball, unpacked into a path with a space"
tree="$work/unpacked tree"
mkdir -p "$tree"
tar -xzf "$dist"/*-linux-x86_64.tar.gz -C "$tree"
top=$(echo "$tree"/*-linux-x86_64)
cmake -S "$consumer" -B "$work/find_package build" -DCMAKE_PREFIX_PATH="$top" >/dev/null
cmake --build "$work/find_package build" >/dev/null
echo " find_package:"
run_consumer "$work/find_package build/consumer"
run_consumer "$work/find_package build/consumer_linked"
echo " pkg-config:"
export PKG_CONFIG_PATH="$top/lib/pkgconfig"
# pkg-config escapes the spaces of its paths for the shell.
eval "cflags=($(pkg-config --cflags sensormatic_speed_dome_ultra))"
eval "libs=($(pkg-config --libs sensormatic_speed_dome_ultra))"
eval "driverdir=$(pkg-config --variable=driverdir sensormatic_speed_dome_ultra)"
cc -Wall -Wextra -Werror "$consumer/consumer.c" "${cflags[@]}" -DDRIVER_DIR="\"$driverdir\"" \
  -DDRIVER_FILE='"libsensormatic_speed_dome_ultra.so"' -ldl -o "$work/consumer_pc"
cc -Wall -Wextra -Werror -DCONSUMER_LINKED "$consumer/consumer.c" "${cflags[@]}" "${libs[@]}" \
  -Wl,-rpath,"$driverdir" -o "$work/consumer_pc_linked"
run_consumer "$work/consumer_pc"
run_consumer "$work/consumer_pc_linked"
unset PKG_CONFIG_PATH
domectl_info "$top/bin/domectl"

echo "== Debian packages"
for package in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
    echo "$package is installed already; remove it first (dpkg --purge $package)" >&2
    exit 1
  fi
done
before=$(dpkg-query -W -f='${Package} ${Version} ${Status}\n' | sort)
installed_by_us=true
$sudo dpkg -i "$dist"/sensormatic-speed-dome-ultra_*.deb "$dist"/sensormatic-speed-dome-ultra-dev_*.deb \
  "$dist"/domectl_*.deb >/dev/null
cmake -S "$consumer" -B "$work/system build" >/dev/null
cmake --build "$work/system build" >/dev/null
echo " find_package:"
run_consumer "$work/system build/consumer"
run_consumer "$work/system build/consumer_linked"
echo " pkg-config:"
cc "$consumer/consumer.c" $(pkg-config --cflags sensormatic_speed_dome_ultra) \
  -DDRIVER_DIR="\"$(pkg-config --variable=driverdir sensormatic_speed_dome_ultra)\"" \
  -DDRIVER_FILE='"libsensormatic_speed_dome_ultra.so"' -ldl -o "$work/consumer_system"
run_consumer "$work/consumer_system"
domectl_info domectl
man -w domectl >/dev/null && echo "  man page: $(man -w domectl)"
$sudo dpkg --purge "${packages[@]}" >/dev/null
installed_by_us=false
after=$(dpkg-query -W -f='${Package} ${Version} ${Status}\n' | sort)
[ "$before" = "$after" ] || { diff <(echo "$before") <(echo "$after") >&2; exit 1; }
leftovers=$(ls -d /usr/lib/*/sensormatic_speed_dome_ultra /usr/include/sensormatic_speed_dome_ultra*.h \
  /usr/lib/*/cmake/sensormatic_speed_dome_ultra /usr/bin/domectl 2>/dev/null || true)
[ -z "$leftovers" ] || { echo "left behind: $leftovers" >&2; exit 1; }
echo "  purged: the package database and the files are as before"

echo "== zip, under Wine"
export WINEPREFIX=$work/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
mkdir -p "$WINEPREFIX"
wineserver -p
wineserver_up=true
"$wine" wineboot --init >/dev/null 2>&1
unzip -q "$dist"/*-windows-x64.zip -d "$work/zip tree"
top=$(echo "$work/zip tree"/*-windows-x64)
cmake -S "$consumer" -B "$work/mingw build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -Dsensormatic_speed_dome_ultra_DIR="$top/lib/cmake/sensormatic_speed_dome_ultra" >/dev/null
cmake --build "$work/mingw build" >/dev/null
# MSVC's import library, by a linker that reads only that format; no C
# runtime, so the consumer reports through its exit status alone.
clang --target=x86_64-pc-windows-msvc -ffreestanding -fno-builtin -DCONSUMER_LINKED \
  -DCONSUMER_ENTRY=consumer_start -I "$top/include" -c "$consumer/consumer.c" -o "$work/consumer_msvc.obj"
lld-link -nologo -entry:consumer_start -subsystem:console -nodefaultlib -out:"$work/consumer_msvc.exe" \
  "$work/consumer_msvc.obj" "$top/lib/sensormatic_speed_dome_ultra.lib"
# The loaded consumer finds the DLL in the package's folder; the linked ones
# through the PATH, as a Windows program finds the DLLs it is linked with.
WINEPATH=$(winepath -w "$top/bin")
export WINEPATH
echo " MinGW, find_package:"
run_consumer "$wine" "$work/mingw build/consumer.exe"
run_consumer "$wine" "$work/mingw build/consumer_linked.exe"
echo " MSVC-format import library (lld-link):"
"$wine" "$work/consumer_msvc.exe" >/dev/null && echo "  consumer_msvc.exe: frames as expected (exit status 0)"
domectl_info "$wine" "$top/bin/domectl.exe"
