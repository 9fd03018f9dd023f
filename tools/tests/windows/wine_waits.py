# SPDX-License-Identifier: Apache-2.0
"""The bounded waits the Wine suites share: a run of a program, and the end of
one that should end now. A wait that runs out fails with what it did see."""

import subprocess

# How long a test waits for what should come at once: a frame on the line, a
# line of output, the end of domectl.exe. A few seconds; a start under Wine
# takes about one.
LIMIT = 10


def completed_run(command, **options):
    """subprocess.run within LIMIT; one that runs over fails with its output."""
    try:
        return subprocess.run(command, timeout=LIMIT, **options)
    except subprocess.TimeoutExpired as late:
        raise AssertionError(f"{command} did not end within {LIMIT} s; its output "
                             f"{late.stdout!r}, its errors {late.stderr!r}") from None


def ended(process):
    """The exit status of a Popen that should end now, within LIMIT."""
    try:
        return process.wait(timeout=LIMIT)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        errors = process.stderr.read() if process.stderr else b""
        raise AssertionError(f"{process.args} did not end within {LIMIT} s; killed it. "
                             f"Its errors: {errors!r}") from None
