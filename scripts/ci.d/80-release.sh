#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The release as an integrator gets it. scripts/release.sh runs in a fresh
# clone; a second clone in another folder, under umask 077, another time
# zone and locale and a git configuration that would change git archive's
# output, makes the source archive and the driver (Linux and Windows) again,
# and the .debs from the first release's .dsc alone (dpkg-source -x,
# dpkg-buildpackage -b): all the same bytes. Then, from the first one's files
# alone, the dist checks (versions, linking, notices, hardening, stripping,
# exports, ABI, lintian), the Debian build's flags and tests, and the
# consumer checks (tarball, .debs with their autopkgtest, zip under Wine);
# last, the consumer built with the driver as its subproject.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/install-deps.sh release

started=$SECONDS
# Each step reached is one pass: set -e ends the stage at the first failure.
passed=0
# The stage works in one folder whatever the checkout's, one run at a time,
# so that under test-all.sh's ccache a later run finds the compiles of this
# one: hashed with their exact paths here (no base folder), a result is what
# the compiler made for that very command, and the files stay the bytes a
# build without ccache makes.
unset CCACHE_BASEDIR CCACHE_NOHASHDIR
if [ -n "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]; then
  # debhelper gives the package build a HOME of its own.
  CCACHE_DIR=$(ccache --get-config cache_dir)
  export CCACHE_DIR
fi
work=/tmp/sensormatic_speed_dome_ultra-ci-release
exec 8>"$work.lock"
flock 8
rm -rf "$work"
one=$work/one/sensormatic_speed_dome_ultra
two="$work/second place/tree"
[ -z "$(git status --porcelain)" ] || echo "80-release: uncommitted changes are not part of the release"
# The second clone under another umask: it may reach no file of the release.
git clone -q --no-local . "$one"
(umask 077 && git clone -q --no-local . "$two")
echo "== release in $one"
(cd "$one" && bash scripts/release.sh | sed -n '1p;$p')
passed=$((passed + 1))
dist=$one/dist
name=$(cd "$dist" && ls sensormatic_speed_dome_ultra-*.tar.gz | grep -v -- '-linux-' | sed 's/\.tar\.gz$//')

echo "== reproducibility, in $two (umask 077, TZ=Pacific/Chatham, LC_ALL=C.UTF-8)"
jobs=${SPEED_DOME_JOBS:-$(nproc)}
same() {  # LABEL FIRST SECOND
  cmp -s "$2" "$3" || { echo "reproducibility: $1 differs: $2 and $3" >&2; exit 1; }
  echo "$1: the same bytes"
  passed=$((passed + 1))
}
elsewhere() { (cd "$two" && umask 077 && TZ=Pacific/Chatham LC_ALL=C.UTF-8 "$@"); }
# A releaser's settings that git archive would follow.
git config -f "$work/gitconfig" tar.umask 0002
git config -f "$work/gitconfig" core.autocrlf true
elsewhere env GIT_CONFIG_GLOBAL="$work/gitconfig" \
  bash scripts/release/source_archive.sh . HEAD "$name" "$work/$name.tar.gz"
same "source archive (tar.umask=0002, core.autocrlf=true)" "$dist/$name.tar.gz" "$work/$name.tar.gz"
# The binaries' own bytes, before stripping: only the driver, whose build is
# short; domectl's path independence is shown by the packages below.
elsewhere cmake --preset release --fresh >/dev/null
elsewhere cmake --build --preset release -j "$jobs" --target sensormatic_speed_dome_ultra >/dev/null
# The Windows build in the release's one folder for it, from the sources
# under the release's one name for them (scripts/release.sh), its PDB with it.
windows_build=/tmp/sensormatic_speed_dome_ultra-release-windows
(
  flock 9
  rm -rf "$windows_build"
  ln -sfn "$two" "$windows_build.source"
  elsewhere cmake -S "$windows_build.source" --preset release-windows --fresh -B "$windows_build" >/dev/null
  # Compiled afresh: its commands are the first build's to the letter, so
  # ccache would hand back that build's objects.
  elsewhere env CCACHE_DISABLE=1 cmake --build "$windows_build" -j "$jobs" \
    --target sensormatic_speed_dome_ultra >/dev/null
  mkdir -p "$two/build/release/windows"
  cp -a "$windows_build/bin" "$windows_build/sensormatic_speed_dome_ultra.pdb" "$two/build/release/windows/"
) 9>"$windows_build.lock"
version=$(sed -nE 's/^project\([a-z_]+ VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
same "Linux driver" "$one/build/release/linux/bin/libsensormatic_speed_dome_ultra.so.$version" \
  "$two/build/release/linux/bin/libsensormatic_speed_dome_ultra.so.$version"
same "Windows DLL" "$one/build/release/windows/bin/sensormatic_speed_dome_ultra.dll" \
  "$two/build/release/windows/bin/sensormatic_speed_dome_ultra.dll"
same "its PDB" "$one/build/release/windows/sensormatic_speed_dome_ultra.pdb" \
  "$two/build/release/windows/sensormatic_speed_dome_ultra.pdb"
# The .dsc alone, as a rebuild in Debian does it: SOURCE_DATE_EPOCH from
# debian/changelog, no tests (the first build ran them).
rebuild="$work/second place/from-dsc"
mkdir -p "$rebuild"
(cd "$rebuild" && dpkg-source -q -x "$dist"/*.dsc source >/dev/null 2>&1)
(cd "$rebuild/source" && umask 077 && env -u SOURCE_DATE_EPOCH TZ=Pacific/Chatham LC_ALL=C.UTF-8 \
  DEB_BUILD_OPTIONS="nocheck parallel=$jobs" dpkg-buildpackage -b -us -uc >"$work/from-dsc.log" 2>&1) ||
  { tail -n 40 "$work/from-dsc.log" >&2; echo "reproducibility: the .dsc does not build" >&2; exit 1; }
debs=0
for deb in "$dist"/*.deb; do
  same "$(basename "$deb") from the .dsc" "$deb" "$rebuild/$(basename "$deb")" >/dev/null
  debs=$((debs + 1))
done
[ "$(ls "$rebuild"/*.deb | wc -l)" = "$debs" ] || { echo "reproducibility: the .dsc builds other packages" >&2; exit 1; }
echo "the $debs .debs built from the .dsc alone: the same bytes"

bash scripts/release/check_dist.sh "$dist"
passed=$((passed + 1))
bash scripts/release/check_debian_build.sh "$one/build/release"
passed=$((passed + 1))
bash scripts/release/check_consumers.sh "$dist"
passed=$((passed + 1))

echo "== as a subproject"
# examples/consumer with the driver's sources: only the driver is built, and
# the consumer links its ALIAS targets.
subproject=$work/subproject
cmake -S examples/consumer -B "$subproject" -DSPEED_DOME_SOURCE_DIR="$one" >/dev/null
targets=$(cmake --build "$subproject" --target help)
for target in domectl domectl_driver_loader unit_tests example_host fuzz_parameters_replay; do
  if grep -q "^\.\.\. $target\$" <<<"$targets"; then
    echo "as a subproject, $target is built as well" >&2
    exit 1
  fi
done
cmake --build "$subproject" -j "$(nproc)" >/dev/null
for consumer in consumer consumer_linked; do
  "$subproject/$consumer" | grep 'frames as expected'
  passed=$((passed + 1))
done
# The stage's folder lives outside the clone: gone once all passed (1.4 GB),
# kept to look into after a failure.
rm -rf "$work"
echo "release stage: $((SECONDS - started)) s"
echo "release stage: $passed passed, 0 failed"
