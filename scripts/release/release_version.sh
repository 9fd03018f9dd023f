#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The version a release of HEAD is named with, and what it is, as one line:
#   X.Y.Z<TAB>release X.Y.Z (tag vX.Y.Z)
# on a commit tagged vX.Y.Z (X.Y.Z of project()) whose CHANGELOG.md has an
# empty [Unreleased] section; anywhere else
#   X.Y.Z+YYYYMMDD.gCOMMIT<TAB>snapshot ... (why)
# with the commit's date in UTC and 7 digits of its hash, as git describe
# gives them (short enough for lintian's 80 characters of a package's file
# name: libsensormatic-speed-dome-ultra-dev_1.0.0+20270102.g05b9123-1_amd64.deb).
#
#   bash scripts/release/release_version.sh [TREE]
set -euo pipefail
cd "${1:-.}"
version=$(sed -nE 's/^project\([a-z_]+ VERSION ([0-9]+\.[0-9]+\.[0-9]+).*/\1/p' CMakeLists.txt)
commit=$(git rev-parse HEAD)
unreleased=$(awk '/^## \[Unreleased\]/ {on = 1; next} /^## \[/ {on = 0} on && NF' CHANGELOG.md)
tagged=$(git rev-parse -q --verify "refs/tags/v$version^{commit}" || true)
if [ "$tagged" = "$commit" ] && [ -z "$unreleased" ]; then
  printf '%s\trelease %s (tag v%s)\n' "$version" "$version" "$version"
  exit 0
fi
release=$version+$(TZ=UTC git log -1 --date=format-local:%Y%m%d --format=%cd).g${commit:0:7}
why="not tagged v$version"
[ "$tagged" = "$commit" ] && why="CHANGELOG.md's [Unreleased] is not empty"
printf '%s\tsnapshot %s (%s)\n' "$release" "$release" "$why"
