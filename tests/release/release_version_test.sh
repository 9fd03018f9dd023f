#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# What a release of a commit is named: X.Y.Z only on the tag vX.Y.Z with an
# empty [Unreleased]; a snapshot X.Y.Z+YYYYMMDD.gCOMMIT anywhere else.
# In a clone of the sources, with commits and tags of its own.
#
#   bash tests/release/release_version_test.sh SOURCE_TREE
set -euo pipefail
source_tree=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clone=$work/clone
git clone -q --shared --no-checkout "$source_tree" "$clone"
git -C "$clone" checkout -q --detach HEAD
version=$(sed -nE 's/^project\([a-z_]+ VERSION ([0-9.]+).*/\1/p' "$clone/CMakeLists.txt")
# Commits of 2 January, 23:30 at UTC-5: the 3rd in UTC.
export GIT_COMMITTER_DATE="2027-01-02T23:30:00-05:00"
commit() {
  git -C "$clone" -c user.name=t -c user.email=t@t -c commit.gpgsign=false commit -q --allow-empty -a \
    --date="$GIT_COMMITTER_DATE" -m "$1"
}
# An [Unreleased] section with an entry in it.
awk '{print} /^## \[Unreleased\]/ {print ""; print "### Fixed"; print "- a fix"}' "$source_tree/CHANGELOG.md" \
  >"$clone/CHANGELOG.md"
commit "with unreleased entries"
faults=0
expect() {  # LABEL PATTERN
  local got
  got=$(bash "$source_tree/scripts/release/release_version.sh" "$clone" | tr '\t' '|')
  if [[ "$got" =~ $2 ]]; then
    echo "$1: $got"
  else
    echo "$1: '$got', not /$2/" >&2
    faults=1
  fi
}
sha() { git -C "$clone" rev-parse HEAD | cut -c1-7; }
expect "untagged" "^$version\+20270103\.g$(sha)\|snapshot .* \(not tagged v$version\)$"
git -C "$clone" tag -f -a "v$version" -m tag >/dev/null
expect "tagged, [Unreleased] not empty" "^$version\+20270103\.g$(sha)\|snapshot .*\(CHANGELOG.md's \[Unreleased\] is not empty\)$"
# The entries moved out of [Unreleased]: nothing under it.
awk '/^## \[Unreleased\]/ {print; skip = 1; next} /^## \[/ {skip = 0} !skip' "$source_tree/CHANGELOG.md" \
  >"$clone/CHANGELOG.md"
commit "release"
git -C "$clone" tag -f -a "v$version" -m tag >/dev/null
expect "tagged, [Unreleased] empty" "^$version\|release $version \(tag v$version\)$"
commit "after the release"
expect "a commit after the tag" "^$version\+20270103\.g$(sha)\|snapshot "
# A snapshot's name is a Debian version after the release's and before the next.
snapshot=$(bash "$source_tree/scripts/release/release_version.sh" "$clone" | cut -f1)
dpkg --compare-versions "$snapshot-1" gt "$version-1" &&
  dpkg --compare-versions "$snapshot-1" lt "$(echo "$version" | awk -F. '{print $1 "." $2 "." $3 + 1}')-1" ||
  { echo "$snapshot-1 does not sort between $version-1 and the next release" >&2; faults=1; }
exit "$faults"
