#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Cuts a release from the committed tree into dist/:
#   sensormatic_speed_dome_ultra-VERSION.tar.gz               the sources: git archive of the commit
#   sensormatic_speed_dome_ultra-VERSION-linux-x86_64.tar.gz  driver, header, CMake package, .pc, domectl
#   sensormatic_speed_dome_ultra-VERSION-windows-x64.zip      DLL, domectl.exe, import libraries, CMake package
#   libsensormatic-speed-dome-ultra1_VERSION-1_amd64.deb,     the Debian packages (with -dbgsym)
#     libsensormatic-speed-dome-ultra-dev_*, domectl_*
#   sensormatic-speed-dome-ultra_VERSION.orig.tar.gz, and     the Debian source package (its upstream
#     _VERSION-1.debian.tar.xz, .dsc, .buildinfo, .changes    tarball is the source archive)
#   SHA256SUMS
# Every build starts afresh and every file is the same, byte for byte, from any
# checkout of the same commit: times come from the commit (SOURCE_DATE_EPOCH),
# build paths are mapped away. Binaries are stripped, their debug information
# kept beside them (FILE.debug, named by FILE's debug link).
#
#   bash scripts/release.sh [--dist DIR]       (SPEED_DOME_JOBS: parallel jobs, default nproc)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dist=$root/dist
while (($#)); do
  case "$1" in
    --dist) dist=$(realpath -m "$2"); shift 2 ;;
    *) echo "usage: $0 [--dist DIR]" >&2; exit 2 ;;
  esac
done

if [ -n "$(git status --porcelain)" ]; then
  echo "release: the tree has changes that are not committed:" >&2
  git status --short >&2
  exit 1
fi
version=$(sed -nE 's/^project\([a-z_]+ VERSION ([0-9]+\.[0-9]+\.[0-9]+).*/\1/p' CMakeLists.txt)
name=sensormatic_speed_dome_ultra-$version
jobs=${SPEED_DOME_JOBS:-$(nproc)}
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C
umask 022

# dist/ is replaced whole: only an earlier release's folder, or an empty one.
if [ -d "$dist" ] && [ -n "$(ls -A "$dist")" ] && [ ! -f "$dist/SHA256SUMS" ]; then
  echo "release: $dist holds files of no release; give an empty folder or none" >&2
  exit 1
fi
work=$root/build/release
rm -rf "$work" "$dist"
mkdir -p "$work" "$dist"
echo "release $version of commit $(git rev-parse --short HEAD), jobs: $jobs"

# Runs a step with its output in build/release/STEP.log, shown when it fails.
step() {
  local log=$work/$1.log
  shift
  "$@" >"$log" 2>&1 || { tail -n 60 "$log" >&2; echo "release: failed: $*" >&2; exit 1; }
}

# Strips FILE, keeps its debug information in FILE.debug beside it.
split_debug() {
  local objcopy=$1 file=$2
  "$objcopy" --only-keep-debug "$file" "$file.debug"
  chmod 644 "$file.debug"
  "$objcopy" --strip-all --add-gnu-debuglink="$file.debug" "$file"
}

# The documents every archive carries at its top, mode 644 whatever the
# checkout's umask gave them.
add_documents() {
  install -m 644 LICENSE THIRD_PARTY_NOTICES CHANGELOG.md README.md "$1/"
}

# Folders and programs 755, other files 644: an archive's modes come from
# here, not from the umask of the checkout or of the build.
fix_modes() {
  find "$1" -type d -exec chmod 755 {} +
  find "$1" -type f -perm /111 -exec chmod 755 {} +
  find "$1" -type f ! -perm /111 -exec chmod 644 {} +
}

# Files in name order, owned by root, dated at the commit.
pack_tar() {
  local folder=$1 top=$2 out=$3
  fix_modes "$folder/$top"
  find "$folder/$top" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  tar -C "$folder" --sort=name --format=gnu --owner=0 --group=0 --numeric-owner \
    -cf - "$top" | gzip -9n >"$out"
}
pack_zip() {
  local folder=$1 top=$2 out=$3
  fix_modes "$folder/$top"
  find "$folder/$top" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  (cd "$folder" && find "$top" -type f | sort | zip -X -q -9 "$out" -@)
}

echo "== Linux tarball"
stage=$work/stage/$name-linux-x86_64
step linux-configure cmake --preset release --fresh
step linux-build cmake --build --preset release -j "$jobs"
step linux-install cmake --install build/release/linux --prefix "$stage"
split_debug objcopy "$stage/bin/domectl"
split_debug objcopy "$stage/lib/libsensormatic_speed_dome_ultra.so.$version"
add_documents "$stage"
pack_tar "$work/stage" "$(basename "$stage")" "$dist/$name-linux-x86_64.tar.gz"

echo "== Windows zip"
stage=$work/stage/$name-windows-x64
step windows-configure cmake --preset release-windows --fresh
step windows-build cmake --build --preset release-windows -j "$jobs"
step windows-install cmake --install build/release/windows --prefix "$stage"
# What the four binaries compile in and link, against what the notices name.
step third-party python3 scripts/release/third_party.py check THIRD_PARTY_NOTICES \
  build/release/linux build/release/windows
# MSVC's link.exe and lld-link take an import library made from the .def.
llvm-dlltool -m i386:x86-64 -d "$stage/lib/sensormatic_speed_dome_ultra.def" \
  -l "$stage/lib/sensormatic_speed_dome_ultra.lib"
split_debug x86_64-w64-mingw32-objcopy "$stage/bin/sensormatic_speed_dome_ultra.dll"
split_debug x86_64-w64-mingw32-objcopy "$stage/bin/domectl.exe"
add_documents "$stage"
pack_zip "$work/stage" "$(basename "$stage")" "$dist/$name-windows-x64.zip"

echo "== source archive"
git archive --format=tar --prefix="$name/" HEAD | gzip -9n >"$dist/$name.tar.gz"

echo "== Debian packages"
# Built the Debian way, from the committed files alone: the source archive
# is the upstream tarball, debian/ the packaging on top of it.
debian_version=$(dpkg-parsechangelog -l debian/changelog -S Version)
source=$work/debian/sensormatic-speed-dome-ultra-$version
mkdir -p "$source"
cp "$dist/$name.tar.gz" "$work/debian/sensormatic-speed-dome-ultra_$version.orig.tar.gz"
tar -xzf "$dist/$name.tar.gz" -C "$source" --strip-components=1
(cd "$source" && DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" step debian-build dpkg-buildpackage -us -uc)
cp "$work/debian/"*.deb "$work/debian/"*.orig.tar.gz "$work/debian/"*"_$debian_version.debian.tar.xz" \
  "$work/debian/"*"_$debian_version.dsc" "$work/debian/"*"_${debian_version}_amd64."{buildinfo,changes} "$dist/"

(cd "$dist" && sha256sum -- * >"$work/SHA256SUMS" && mv "$work/SHA256SUMS" SHA256SUMS)
echo "== dist"
(cd "$dist" && cat SHA256SUMS)
