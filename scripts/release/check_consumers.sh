#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds and runs examples/consumer against the artifacts of a dist/ folder
# alone, as an integrator would, never with LD_LIBRARY_PATH:
#   1. the tarball, unpacked into a folder whose path has a space: the consumer
#      built with find_package, installed and run from there, and built with
#      pkg-config, run; the driver's one file copied into a host's own folder
#      and loaded from there; its domectl info and domectl onvif --help;
#   2. the .debs installed with dpkg -i: the consumer built against the
#      system with find_package, installed and run, and with pkg-config, run;
#      dpkg-shlibdeps on the linked one names the driver's package; the
#      source package's autopkgtest; domectl info and onvif --help; the
#      packages purged again,
#      the machine left as it was (refuses to run where they are installed
#      already);
#   3. the zip: the consumer built with MinGW by the recipe of
#      docs/releases.md, run as written there but for the zip's folder, and
#      built by an MSVC-style host (clang-cl, lld-link) through the same CMake
#      package, which must hand it the MSVC-format import library; run under
#      Wine with domectl.exe info.
#
#   bash scripts/release/check_consumers.sh DIST      (as root, or with sudo)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
dist=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/speed-dome-consumers.XXXXXX")
consumer=$root/examples/consumer
packages=(libsensormatic-speed-dome-ultra1 libsensormatic-speed-dome-ultra-dev domectl)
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
unset LD_LIBRARY_PATH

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
# domectl onvif: its own program found from where domectl lies.
domectl_onvif() {
  local output
  output=$("$1" onvif --help)
  grep -q -- '--users FILE' <<<"$output" || { echo "$output" >&2; return 1; }
  echo "  $(basename "$1") onvif --help: domectl-onvif found and run"
}

echo "== tarball, unpacked into a path with a space"
tree="$work/unpacked tree"
mkdir -p "$tree"
tar -xzf "$dist"/*-linux-x86_64.tar.gz -C "$tree"
top=$(echo "$tree"/*-linux-x86_64)
cmake -S "$consumer" -B "$work/find_package build" -DCMAKE_PREFIX_PATH="$top" \
  -DCMAKE_INSTALL_PREFIX="$work/host installed" >/dev/null
cmake --build "$work/find_package build" >/dev/null
cmake --install "$work/find_package build" >/dev/null
echo " find_package, installed:"
run_consumer "$work/host installed/bin/consumer"
run_consumer "$work/host installed/bin/consumer_linked"
echo " pkg-config:"
export PKG_CONFIG_PATH="$top/lib/pkgconfig"
# pkg-config escapes the spaces of its paths for the shell.
eval "cflags=($(pkg-config --cflags sensormatic_speed_dome_ultra))"
eval "libs=($(pkg-config --libs sensormatic_speed_dome_ultra))"
eval "driverdir=$(pkg-config --variable=driverdir sensormatic_speed_dome_ultra)"
cc -Wall -Wextra -Werror "$consumer/consumer.c" "${cflags[@]}" -DDRIVER_DIR="\"$driverdir\"" \
  -DDRIVER_FILE='"libsensormatic_speed_dome_ultra.so"' -ldl -o "$work/consumer_pc"
cc -Wall -Wextra -Werror -DCONSUMER_LINKED "$consumer/consumer.c" "${cflags[@]}" "${libs[@]}" \
  -o "$work/consumer_pc_linked"
run_consumer "$work/consumer_pc"
run_consumer "$work/consumer_pc_linked"
echo " the driver's file copied into a host's own folder:"
mkdir "$work/own folder"
cp "$driverdir/libsensormatic_speed_dome_ultra.so" "$work/own folder/"
cc -Wall -Wextra -Werror "$consumer/consumer.c" "${cflags[@]}" -DDRIVER_DIR="\"$work/own folder\"" \
  -DDRIVER_FILE='"libsensormatic_speed_dome_ultra.so"' -ldl -o "$work/own folder/consumer"
run_consumer "$work/own folder/consumer"
unset PKG_CONFIG_PATH
domectl_info "$top/bin/domectl"
domectl_onvif "$top/bin/domectl"

echo "== Debian packages"
for package in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
    echo "$package is installed already; remove it first (dpkg --purge $package)" >&2
    exit 1
  fi
done
before=$(dpkg-query -W -f='${Package} ${Version} ${Status}\n' | sort)
installed_by_us=true
$sudo dpkg -i "$dist"/libsensormatic-speed-dome-ultra1_*.deb "$dist"/libsensormatic-speed-dome-ultra-dev_*.deb \
  "$dist"/domectl_*.deb >/dev/null
cmake -S "$consumer" -B "$work/system build" -DCMAKE_INSTALL_PREFIX="$work/system host" >/dev/null
cmake --build "$work/system build" >/dev/null
cmake --install "$work/system build" >/dev/null
echo " find_package, installed:"
run_consumer "$work/system host/bin/consumer"
run_consumer "$work/system host/bin/consumer_linked"
echo " pkg-config:"
cc "$consumer/consumer.c" $(pkg-config --cflags sensormatic_speed_dome_ultra) \
  -DDRIVER_DIR="\"$(pkg-config --variable=driverdir sensormatic_speed_dome_ultra)\"" \
  -DDRIVER_FILE='"libsensormatic_speed_dome_ultra.so"' -ldl -o "$work/consumer_system"
cc -DCONSUMER_LINKED "$consumer/consumer.c" $(pkg-config --cflags --libs sensormatic_speed_dome_ultra) \
  -o "$work/consumer_system_linked"
run_consumer "$work/consumer_system"
run_consumer "$work/consumer_system_linked"
echo " dpkg-shlibdeps on the linked host:"
mkdir -p "$work/shlibdeps/debian"
printf 'Source: host\n\nPackage: host\nArchitecture: any\n' >"$work/shlibdeps/debian/control"
depends=$(cd "$work/shlibdeps" && dpkg-shlibdeps -O "$work/consumer_system_linked" 2>/dev/null)
grep -q 'libsensormatic-speed-dome-ultra1 (>= [0-9.]*)' <<<"$depends" ||
  { echo "dpkg-shlibdeps gives no dependency on the driver's package: $depends" >&2; exit 1; }
echo "  $depends"
echo " autopkgtest of the source package:"
dpkg-source -x "$dist"/sensormatic-speed-dome-ultra_*.dsc "$work/source" >/dev/null
if ! autopkgtest --no-built-binaries "$work/source" -- null >"$work/autopkgtest.log" 2>&1; then
  cat "$work/autopkgtest.log" >&2
  exit 1
fi
grep -E '^consumer +PASS' "$work/autopkgtest.log" | sort -u | sed 's/^/  /'
domectl_info domectl
domectl_onvif domectl
man -w domectl >/dev/null && echo "  man page: $(man -w domectl)"
$sudo dpkg --purge "${packages[@]}" >/dev/null
installed_by_us=false
after=$(dpkg-query -W -f='${Package} ${Version} ${Status}\n' | sort)
[ "$before" = "$after" ] || { diff <(echo "$before") <(echo "$after") >&2; exit 1; }
leftovers=$(ls -d /usr/lib/*/sensormatic_speed_dome_ultra /usr/include/sensormatic_speed_dome_ultra*.h \
  /usr/lib/*/cmake/sensormatic_speed_dome_ultra /usr/bin/domectl /usr/libexec/domectl 2>/dev/null || true)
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
# The MinGW recipe of docs/releases.md, word for word but for the line that
# says where the zip was unpacked; it builds into the checkout's build/.
recipe=$(sed -n '/<!-- the MinGW recipe -->/,/^```$/p' docs/releases.md | sed '1,2d;$d')
grep -q '^zip_tree=' <<<"$recipe" || { echo "docs/releases.md: no MinGW recipe" >&2; exit 1; }
rm -rf build/consumer-mingw
(set -e; eval "$(sed "s|^zip_tree=.*|zip_tree=\"$top\"|" <<<"$recipe")") >"$work/mingw.log" 2>&1 ||
  { cat "$work/mingw.log" >&2; echo "the MinGW recipe of docs/releases.md fails" >&2; exit 1; }
# An MSVC-style host through the zip's CMake package; no C runtime, so the
# consumer reports through its exit status alone.
cmake -S "$consumer" -B "$work/msvc build" -DCMAKE_TOOLCHAIN_FILE="$root/scripts/release/clang-cl-host.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$top" >/dev/null
link=$(cmake --build "$work/msvc build" --target consumer_linked -v 2>&1 | grep 'lld-link' | tail -n 1)
grep -qF "$top/lib/sensormatic_speed_dome_ultra.lib" <<<"$link" ||
  { echo "the MSVC-style host links no sensormatic_speed_dome_ultra.lib: $link" >&2; exit 1; }
# The loaded consumer finds the DLL in the package's folder; the linked ones
# through the PATH, as a Windows program finds the DLLs it is linked with.
WINEPATH=$(winepath -w "$top/bin")
export WINEPATH
echo " MinGW, the recipe of docs/releases.md:"
run_consumer "$wine" build/consumer-mingw/consumer.exe
run_consumer "$wine" build/consumer-mingw/consumer_linked.exe
rm -rf build/consumer-mingw
echo " MSVC-style host (clang-cl, lld-link), find_package: sensormatic_speed_dome_ultra.lib"
"$wine" "$work/msvc build/consumer_linked.exe" >/dev/null &&
  echo "  consumer_linked.exe: frames as expected (exit status 0)"
domectl_info "$wine" "$top/bin/domectl.exe"
