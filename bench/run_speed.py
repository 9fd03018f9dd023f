#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""How fast domectl run plays a long script, next to awk on the same file.

    run_speed.py --domectl PATH [--lines N] [--runs N]

Makes one script of N requests (every kind, two domes, comments and blank
lines among them, the same lines every time), then runs `domectl run FILE`
and `awk '{print $1, NF}' FILE` on it in turn, each with its output to
/dev/null, and reports the median wall and CPU time of each and their
ratio. awk splits every line into words and prints a line for each, which
is the least a script player does.
"""

import argparse
import os
import random
import resource
import statistics
import subprocess
import sys
import tempfile
import time

REQUESTS = ["move -5000 0 0", "move 0 0 0", "move 4000 3000 0", "move 0 0 1", "move 0 0 -1",
            "focus 1", "focus -1", "focus 0", "iris 1", "iris 0", "iris-sequence on",
            "iris-sequence off", "preset-a 3", "preset-b 5", "preset-c 2", "exec 19 1",
            "press NORTH", "press WEST", "press TOGGLE", "release TOGGLE", "press OPEN_CLOSE_MENU",
            "address 2", "address 1", "# a comment", ""]
GOAL = 1.5


def make_script(path, lines):
    rng = random.Random(20261225)
    with open(path, "w") as file:
        for start in range(0, lines, 100_000):
            count = min(100_000, lines - start)
            file.write("\n".join(rng.choices(REQUESTS, k=count)) + "\n")


def run_once(command):
    """Wall time and CPU time (user and system) of one run."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    with open(os.devnull, "wb") as devnull:
        started = time.perf_counter()
        done = subprocess.run(command, stdout=devnull)
        elapsed = time.perf_counter() - started
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)} failed with status {done.returncode}")
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return elapsed, cpu


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--domectl", required=True)
    parser.add_argument("--lines", type=int, default=1_000_000)
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="domectl-bench-") as directory:
        script = os.path.join(directory, "long.domectl")
        make_script(script, options.lines)
        commands = {"domectl run": [options.domectl, "run", script],
                    "awk '{print $1, NF}'": ["awk", "{print $1, NF}", script]}
        walls = {name: [] for name in commands}
        cpus = {name: [] for name in commands}
        # Taken in turn, so a busy moment of the machine falls on both.
        for _ in range(options.runs):
            for name, command in commands.items():
                wall, cpu = run_once(command)
                walls[name].append(wall)
                cpus[name].append(cpu)

    print(f"script: {options.lines} lines; median of {options.runs} runs, output to /dev/null")
    print(f"{'command':<22} {'wall s':>8} {'cpu s':>8} {'lines/s':>12}")
    for name in commands:
        wall = statistics.median(walls[name])
        print(f"{name:<22} {wall:8.3f} {statistics.median(cpus[name]):8.3f} "
              f"{options.lines / wall:12.0f}")
    ratio = statistics.median(walls["domectl run"]) / statistics.median(walls["awk '{print $1, NF}'"])
    print()
    print(f"goal: run within {GOAL} times awk's time: {'met' if ratio <= GOAL else 'NOT met'} "
          f"({ratio:.2f} times)")


if __name__ == "__main__":
    main()
