#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The source archive of one commit is the same bytes under git settings that
# change git archive's output when left to the releaser (tar.umask,
# core.autocrlf, core.eol), and its modes are 755 and 644.
#
#   bash tests/release/source_archive_test.sh SOURCE_TREE
set -euo pipefail
source_tree=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
archive=$source_tree/scripts/release/source_archive.sh

# A small repository: a script, a text file, a folder.
repo=$work/repo
mkdir -p "$repo/tools"
printf 'line one\nline two\n' >"$repo/notes.txt"
printf '#!/bin/sh\necho hi\n' >"$repo/tools/run.sh"
chmod 775 "$repo/tools/run.sh"
git -C "$repo" init -q
git -C "$repo" add -A
git -C "$repo" -c user.name=t -c user.email=t@t -c commit.gpgsign=false commit -q -m one

settings=("" "tar.umask=0002" "core.autocrlf=true" "core.eol=crlf" "tar.umask=0077")
for index in "${!settings[@]}"; do
  config=$work/gitconfig-$index
  : >"$config"
  if [ -n "${settings[$index]}" ]; then
    git config -f "$config" "${settings[$index]%%=*}" "${settings[$index]#*=}"
  fi
  GIT_CONFIG_GLOBAL=$config GIT_CONFIG_NOSYSTEM=1 bash "$archive" "$repo" HEAD top "$work/archive-$index.tar.gz"
done
for index in "${!settings[@]}"; do
  cmp -s "$work/archive-0.tar.gz" "$work/archive-$index.tar.gz" ||
    { echo "source archive: another archive under git config '${settings[$index]}'" >&2; exit 1; }
done
modes=$(tar -tvzf "$work/archive-0.tar.gz" | awk '{print $1, $6}')
expected="drwxr-xr-x top/
-rw-r--r-- top/notes.txt
drwxr-xr-x top/tools/
-rwxr-xr-x top/tools/run.sh"
[ "$modes" = "$expected" ] || { echo "source archive: modes"$'\n'"$modes"$'\n'"not"$'\n'"$expected" >&2; exit 1; }
tar -xzOf "$work/archive-0.tar.gz" top/notes.txt | grep -q $'\r' &&
  { echo "source archive: CRLF line ends" >&2; exit 1; }
echo "source archive: the same bytes under ${#settings[@]} git configurations; modes 755/644, LF"
