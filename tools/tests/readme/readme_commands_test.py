#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The README's shell blocks that use domectl run as written.

    readme_commands_test.py --readme README.md --domectl PATH

Each ```sh block that names domectl runs in bash from the source tree, with
the main job's domectl (build/tools/bin/domectl) replaced by the one under
test, /dev/ttyUSB0 by a pseudo-terminal whose other side is read here, and
/tmp/dome-* by a scratch folder. The main job's own line, which builds,
is not run again: the main job is held to building the domectl the README
names instead, and the README to naming every package the main job installs. Every block must end with status 0 within its bound, and
each block kind shows what it is there for: the frames reach the port, the
dome stand-in hears the tour.
"""

import argparse
import os
import re
import signal
import subprocess
import sys
import tempfile
import tty

MAIN_JOB_DOMECTL = "build/tools/bin/domectl"
BLOCK_SECONDS = 30

# The first two requests of the sample tour at address 1: the two stops.
TOUR_FIRST_FRAMES = bytes([0x01, 0x83, 0x7C, 0x01, 0x86, 0x79])
# What the dome stand-in says about the tour's presets, and its last change.
TOUR_HEARD = ["address 1  preset A 3 (B6)", "address 1  preset B 5 (B9)", "address 1  tilt south"]


def shell_blocks(readme):
    return re.findall(r"^```sh\n(.*?)^```", readme, flags=re.S | re.M)


def read_available(fd):
    data = b""
    os.set_blocking(fd, False)
    while True:
        try:
            chunk = os.read(fd, 4096)
        except (BlockingIOError, OSError):
            return data
        if not chunk:
            return data
        data += chunk


def runs_domectl(block):
    """A block whose commands, not only its comments, name domectl. The
    block that runs every test never runs from a test."""
    commands = "\n".join(line.split("#")[0] for line in block.splitlines())
    return re.search(r"(^|[\s/])domectl\b", commands) is not None and "test-all.sh" not in commands


def run_block(block, domectl, source_dir, scratch, port):
    script = block.replace("bash scripts/run-example.sh", ": main job already built")
    script = script.replace(MAIN_JOB_DOMECTL, domectl)
    script = script.replace("/dev/ttyUSB0", port).replace("/tmp/dome-", os.path.join(scratch, "dome-"))
    # Its own session, so that what it leaves in the background goes with it.
    process = subprocess.Popen(["bash", "-e", "-o", "pipefail", "-c", script], cwd=source_dir,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, start_new_session=True)
    try:
        out, err = process.communicate(timeout=BLOCK_SECONDS)
        status = process.returncode
    except subprocess.TimeoutExpired:
        status = None
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    if status is None:
        out, err = process.communicate()
    return status, out, err


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--readme", required=True)
    parser.add_argument("--domectl", required=True)
    arguments = parser.parse_args()
    source_dir = os.path.dirname(os.path.abspath(arguments.readme))
    with open(arguments.readme) as file:
        readme = file.read()
    blocks = [block for block in shell_blocks(readme) if runs_domectl(block)]
    failures = []

    with open(os.path.join(source_dir, "scripts/run-example.sh")) as file:
        if MAIN_JOB_DOMECTL not in file.read():
            failures.append(f"scripts/run-example.sh does not run {MAIN_JOB_DOMECTL}, the README's domectl")
    with open(os.path.join(source_dir, "scripts/install-deps.sh")) as file:
        build_need = re.search(r'\[build\]="([^"]*)"', file.read())
    if build_need is None:
        failures.append("scripts/install-deps.sh has no build need")
    else:
        failures += [f"the README does not say the main job installs {package}"
                     for package in build_need.group(1).split() if f"`{package}`" not in readme]
    if not any("/dev/ttyUSB0" in block for block in blocks):
        failures.append("no block drives a dome on /dev/ttyUSB0")
    if not any("listen" in block for block in blocks):
        failures.append("no block shows the tour without hardware")
    # The recipe without hardware needs nothing but domectl.
    failures += [f"a block needs socat, which the main job does not install:\n{block}"
                 for block in blocks if "socat" in block]

    for block in blocks:
        controller, port_fd = os.openpty()
        tty.setraw(controller)
        with tempfile.TemporaryDirectory() as scratch:
            status, out, err = run_block(block, os.path.abspath(arguments.domectl), source_dir,
                                         scratch, os.ttyname(port_fd))
        sent = read_available(controller)
        os.close(port_fd)
        os.close(controller)
        problems = []
        if status != 0:
            problems.append("did not finish" if status is None else f"exit status {status}")
        if "/dev/ttyUSB0" in block and not sent.startswith(TOUR_FIRST_FRAMES):
            problems.append(f"the port got {sent[:16].hex(' ')}, not {TOUR_FIRST_FRAMES.hex(' ')} first")
        if "listen" in block:
            problems += [f"listen never said '{line}'" for line in TOUR_HEARD if line not in out]
        if problems:
            failures.append("block\n" + block + "failed: " + "; ".join(problems) +
                            f"\n--- its output:\n{out[-2000:]}--- its errors:\n{err[-2000:]}")

    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
