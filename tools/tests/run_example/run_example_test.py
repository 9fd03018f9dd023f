#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""scripts/run-example.sh hands its arguments to domectl run as meant.

    run_example_test.py --source SOURCE_DIR

The script runs in a copy of its tree where installing, configuring and
building do nothing and build/tools/bin/domectl prints the arguments it got,
one a line; it is started from another folder, as a user starts it from
theirs, and each case's arguments must arrive with the script in the tour's
place and relative paths still naming what they named.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

ARGUMENTS_SHOWN = """#!/bin/sh
for argument in "$@"; do printf '%s\\n' "$argument"; done
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    source = parser.parse_args().source
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        tree = os.path.join(scratch, "tree")
        os.makedirs(os.path.join(tree, "scripts"))
        os.makedirs(os.path.join(tree, "build/tools/bin"))
        os.makedirs(os.path.join(scratch, "bin"))
        shutil.copy(os.path.join(source, "scripts/run-example.sh"), os.path.join(tree, "scripts"))
        for path, text in [("scripts/install-deps.sh", ""), ("build/tools/bin/domectl", ARGUMENTS_SHOWN)]:
            with open(os.path.join(tree, path), "w") as file:
                file.write(text)
            os.chmod(os.path.join(tree, path), 0o755)
        with open(os.path.join(scratch, "bin/cmake"), "w") as file:
            file.write("#!/bin/sh\n")
        os.chmod(os.path.join(scratch, "bin/cmake"), 0o755)
        work = os.path.join(scratch, "work")
        os.makedirs(work)
        with open(os.path.join(work, "patrol"), "w") as file:
            file.write("focus 1\n")
        tour = "examples/tour.domectl"
        cases = [
            ([], ["run", tour]),
            (["--port", "/dev/ttyUSB0", "--address", "1", "--echo"],
             ["run", "--port", "/dev/ttyUSB0", "--address", "1", "--echo", tour]),
            (["my.domectl"], ["run", f"{work}/my.domectl"]),
            (["--port", "mypty", "patrol"], ["run", "--port", f"{work}/mypty", f"{work}/patrol"]),
            (["--port=mypty", "--echo", "/abs/tour.domectl"],
             ["run", f"--port={work}/mypty", "--echo", "/abs/tour.domectl"]),
            (["--port", "tcp://ser2net:3001", "--address", "2"],
             ["run", "--port", "tcp://ser2net:3001", "--address", "2", tour]),
            # '-': the script from standard input, as domectl run takes it.
            (["--port", "mypty", "-"], ["run", "--port", f"{work}/mypty", "-"]),
            # A value that happens to be a file stays a value.
            (["--address", "patrol"], ["run", "--address", "patrol", tour]),
        ]
        environment = dict(os.environ, PATH=os.path.join(scratch, "bin") + os.pathsep + os.environ["PATH"])
        for given, expected in cases:
            result = subprocess.run(["bash", os.path.join(tree, "scripts/run-example.sh"), *given], cwd=work,
                                    env=environment, capture_output=True, text=True, timeout=30)
            got = result.stdout.splitlines()
            if result.returncode != 0 or got != expected:
                failures.append(f"{given}: domectl got {got}, not {expected} (status {result.returncode}, "
                                f"errors {result.stderr!r})")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
