#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Every source file carries an SPDX-License-Identifier: Apache-2.0 line
within its first three lines.

    check_spdx.py [FILE...]     (default: the source files git tracks)

Prints the files without one; exits 1 when there are any."""

import fnmatch
import pathlib
import subprocess
import sys

LINE = "SPDX-License-Identifier: Apache-2.0"
# Sources, build files, scripts, templates; not data (fuzz corpora, golden
# listings, fixtures' changelogs) and not formats without comments (JSON).
SOURCES = ("*.c", "*.h", "*.cpp", "*.hpp", "*.S", "*.cmake", "CMakeLists.txt", "*.sh", "*.py",
           "*.in", "*.map", "*.def", "*.1", "*.domectl", ".clang-format", ".ci/run", "debian/rules")


def tracked_sources():
    names = subprocess.run(["git", "ls-files"], capture_output=True, text=True,
                           check=True).stdout.splitlines()
    return [name for name in names
            if any(fnmatch.fnmatch(name, pattern) or fnmatch.fnmatch(pathlib.Path(name).name, pattern)
                   for pattern in SOURCES)]


def main():
    files = sys.argv[1:] or tracked_sources()
    missing = []
    for name in files:
        with open(name, encoding="utf-8", errors="replace") as source:
            head = [source.readline() for _ in range(3)]
        if not any(LINE in line for line in head):
            missing.append(name)
    for name in missing:
        print(f"no '{LINE}' line: {name}")
    print(f"{len(files) - len(missing)} of {len(files)} source files carry the SPDX line")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
