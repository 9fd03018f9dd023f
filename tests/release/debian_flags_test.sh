#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# debian/rules appends the hardening flags Debian 12's dpkg-buildflags lacks
# only where the target's GCC has them: -fcf-protection on x86 alone (it is
# an error on ARM), -mbranch-protection on arm64, stack clash protection
# where GCC implements it.
#
#   bash tests/release/debian_flags_test.sh SOURCE_TREE
set -euo pipefail
cd "$1"
faults=0
while read -r arch expected; do
  got=$(dpkg-architecture -a"$arch" -c make -s -f debian/rules -f - print-flags 2>/dev/null <<'MAKE'
print-flags:
	@echo $(DEB_CFLAGS_MAINT_APPEND)
MAKE
  )
  if [ "$got" = "$expected" ] || { [ "$expected" = none ] && [ -z "$got" ]; }; then
    echo "$arch: ${got:-nothing appended}"
  else
    echo "$arch: '$got', not '$expected'" >&2
    faults=1
  fi
done <<'TABLE'
amd64 -fstack-clash-protection -fcf-protection=full
i386 -fstack-clash-protection -fcf-protection=full
arm64 -fstack-clash-protection -mbranch-protection=standard
armhf none
riscv64 none
s390x -fstack-clash-protection
TABLE
exit "$faults"
