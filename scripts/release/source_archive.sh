#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The source archive of a commit, the same bytes under any git configuration
# of the releaser's: the settings that reach git archive's output are given
# here (modes 755/644 whatever tar.umask says, LF line ends whatever
# core.autocrlf and core.eol say, no attributes file of the user's), and
# gzip writes no name and no time.
#
#   bash scripts/release/source_archive.sh REPO COMMIT PREFIX OUT.tar.gz
set -euo pipefail
repo=$1 commit=$2 prefix=$3 out=$4
git -C "$repo" -c tar.umask=0022 -c core.autocrlf=false -c core.eol=lf -c core.safecrlf=false \
  -c core.attributesFile=/dev/null archive --format=tar --prefix="$prefix/" "$commit" | gzip -9n >"$out"
