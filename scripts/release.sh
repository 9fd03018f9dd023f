#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Cuts a release from the committed tree into dist/. On a commit tagged
# vX.Y.Z (X.Y.Z the project's version) whose CHANGELOG.md has an empty
# [Unreleased] section, VERSION is X.Y.Z; anywhere else the files are a
# snapshot, X.Y.Z+YYYYMMDD.gCOMMIT (the commit's date and 7 digits of its
# hash; after X.Y.Z and its Debian revisions, before X.Y.Z+1), and say so
# (scripts/release/release_version.sh).
#   sensormatic_speed_dome_ultra-VERSION.tar.gz               the sources: git archive of the commit
#   sensormatic_speed_dome_ultra-VERSION-linux-x86_64.tar.gz  driver, header, CMake package, .pc, domectl
#                                                             (its onvif program in libexec/domectl/)
#   sensormatic_speed_dome_ultra-VERSION-windows-x64.zip      DLL, domectl.exe, import libraries, CMake package
#   libsensormatic-speed-dome-ultra1_VERSION-1_amd64.deb,     the Debian packages (with -dbgsym)
#     libsensormatic-speed-dome-ultra-dev_*, domectl_*
#   sensormatic-speed-dome-ultra_VERSION.orig.tar.gz, and     the Debian source package (its upstream
#     _VERSION-1.debian.tar.xz, .dsc, .buildinfo, .changes    tarball is the source archive)
#   SHA256SUMS
# Every build starts afresh and every file is the same, byte for byte, from any
# checkout of the same commit: times are the date of debian/changelog's top
# entry (SOURCE_DATE_EPOCH, as a plain rebuild of the .dsc takes it), build
# paths are mapped away. Binaries are stripped, their debug information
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
jobs=${SPEED_DOME_JOBS:-$(nproc)}
export TZ=UTC LC_ALL=C
umask 022
commit=$(git rev-parse HEAD)

# A release, or a snapshot. The snapshot's Debian version gets an entry of
# its own on top of debian/changelog, dated at the commit.
IFS=$'\t' read -r release kind < <(bash scripts/release/release_version.sh)
changelog=$(cat debian/changelog)
if [ "$release" != "$version" ]; then
  revision=$(dpkg-parsechangelog -l debian/changelog -S Version | sed 's/.*-//')
  changelog="sensormatic-speed-dome-ultra ($release-$revision) experimental; urgency=medium

  * Snapshot of commit $commit, after $version.

 -- $(dpkg-parsechangelog -l debian/changelog -S Maintainer)  $(date -R -d "@$(git log -1 --format=%ct)")

$changelog"
fi
name=sensormatic_speed_dome_ultra-$release
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l - -S Timestamp <<<"$changelog")
export SOURCE_DATE_EPOCH

# dist/ is replaced whole: only an earlier release's folder, or an empty one.
if [ -d "$dist" ] && [ -n "$(ls -A "$dist")" ] && [ ! -f "$dist/SHA256SUMS" ]; then
  echo "release: $dist holds files of no release; give an empty folder or none" >&2
  exit 1
fi
work=$root/build/release
rm -rf "$work" "$dist"
mkdir -p "$work" "$dist"
echo "$kind of commit ${commit:0:12}, jobs: $jobs"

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
# checkout's umask gave them; the notices with the versions of this build.
add_documents() {
  install -m 644 LICENSE "$work/THIRD_PARTY_NOTICES" CHANGELOG.md README.md "$1/"
  # The guides README.md links to, so its links resolve in the archive.
  install -m 644 -D -t "$1/docs" docs/*.md docs/*.png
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
linux=$work/stage/$name-linux-x86_64
step linux-configure cmake --preset release --fresh
step linux-build cmake --build --preset release -j "$jobs"
step linux-install cmake --install build/release/linux --prefix "$linux"
split_debug objcopy "$linux/bin/domectl"
split_debug objcopy "$linux/libexec/domectl/domectl-onvif"
split_debug objcopy "$linux/lib/libsensormatic_speed_dome_ultra.so.$version"

echo "== Windows zip"
windows=$work/stage/$name-windows-x64
# The PDBs name the objects of the build folder and the folder itself, and
# each object's compile command, include folders and all: so the Windows
# build runs in one folder, from the sources under one name (a link to the
# checkout), whatever the checkout's, one release at a time.
windows_build=/tmp/sensormatic_speed_dome_ultra-release-windows
exec 9>"$windows_build.lock"
flock 9
# Nothing of an earlier build may remain: its objects' dependency files name
# the sources of another checkout, which the notices check would read.
rm -rf "$windows_build"
ln -sfn "$root" "$windows_build.source"
step windows-configure cmake -S "$windows_build.source" --preset release-windows --fresh -B "$windows_build"
step windows-build cmake --build "$windows_build" -j "$jobs" --target sensormatic_speed_dome_ultra domectl
step windows-install cmake --install "$windows_build" --prefix "$windows"
# What the five binaries compile in and link, against what the notices name;
# the archives' copy names the versions they were built from.
step third-party python3 scripts/release/third_party.py check THIRD_PARTY_NOTICES \
  build/release/linux "$windows_build"
python3 scripts/release/third_party.py stamp THIRD_PARTY_NOTICES build/release/linux "$windows_build" \
  >"$work/THIRD_PARTY_NOTICES"
# What the stage compares of the build stays with the release's work.
rm -rf build/release/windows
mkdir -p build/release/windows
cp -a "$windows_build/bin" "$windows_build/sensormatic_speed_dome_ultra.pdb" build/release/windows/
# MSVC's link.exe and lld-link take an import library made from the .def.
llvm-dlltool -m i386:x86-64 -d "$windows/lib/sensormatic_speed_dome_ultra.def" \
  -l "$windows/lib/sensormatic_speed_dome_ultra.lib"
split_debug x86_64-w64-mingw32-objcopy "$windows/bin/sensormatic_speed_dome_ultra.dll"
split_debug x86_64-w64-mingw32-objcopy "$windows/bin/domectl.exe"
add_documents "$linux"
add_documents "$windows"
install -m 644 scripts/release/windows/README-windows.md "$windows/"
pack_tar "$work/stage" "$(basename "$linux")" "$dist/$name-linux-x86_64.tar.gz"
pack_zip "$work/stage" "$(basename "$windows")" "$dist/$name-windows-x64.zip"
flock -u 9

echo "== source archive"
bash scripts/release/source_archive.sh . "$commit" "$name" "$dist/$name.tar.gz"

echo "== Debian packages"
# Built the Debian way, from the committed files alone: the source archive
# is the upstream tarball, debian/ the packaging on top of it.
debian_version=$(dpkg-parsechangelog -l - -S Version <<<"$changelog")
# The folder's name leaves the version out, so a build of another commit
# compiles at the same paths (the release stage's ccache finds them).
source=$work/debian/sensormatic-speed-dome-ultra
mkdir -p "$source"
cp "$dist/$name.tar.gz" "$work/debian/sensormatic-speed-dome-ultra_$release.orig.tar.gz"
tar -xzf "$dist/$name.tar.gz" -C "$source" --strip-components=1
printf '%s\n' "$changelog" >"$source/debian/changelog"
(cd "$source" && DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" step debian-build dpkg-buildpackage -us -uc)
cp "$work/debian/"*.deb "$work/debian/"*.orig.tar.gz "$work/debian/"*"_$debian_version.debian.tar.xz" \
  "$work/debian/"*"_$debian_version.dsc" "$work/debian/"*"_${debian_version}_amd64."{buildinfo,changes} "$dist/"

(cd "$dist" && sha256sum -- * >"$work/SHA256SUMS" && mv "$work/SHA256SUMS" SHA256SUMS)
echo "== dist"
(cd "$dist" && cat SHA256SUMS)
echo "$kind"

