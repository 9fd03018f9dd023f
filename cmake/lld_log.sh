#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Runs a link by lld with --verbose: lld_log.sh LOG COMMAND [ARGS...]
# Its log of the files it read and the archive members it took goes to LOG
# (what cmake/release_flags.cmake calls the link map); its warnings and
# errors to the build's output, as without the log.
log=$1
shift
"$@" 2>"$log"
status=$?
grep -v -e '^lld-link ' -e '^$' "$log" | grep -e '^ld\.lld: \(warning\|error\):' -e '^[^l]' -e '^l[^d]' >&2
exit $status
