#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""What domectl's start-up costs, next to a C++ hello built the same way.

    startup_cost.py --domectl PATH --hello PATH --peak-memory PATH [--against PATH]

Counts the instructions of `domectl --version`, `domectl info` and the hello
program (bench/startup_hello.cpp, built by the same preset with the same
compiler and flags) from the first one of the dynamic loader to the exit,
with callgrind, and the peak resident memory of each run as the kernel
tells it (the least of five runs). Instruction
counts are exact, whatever the machine's load.

On Linux `domectl onvif --help` too, the start-up of the one command that
runs another program (domectl-onvif, which domectl runs in its place): both
programs' instructions, summed. --against counts another domectl's (another
commit's build) beside, in the same run.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

GOAL = 2.0


def instructions(command):
    """Of the program and of any it runs in its place: callgrind starts its
    count again at an exec, so the count so far is written out before it."""
    with tempfile.TemporaryDirectory(prefix="domectl-bench-") as directory:
        done = subprocess.run(["valgrind", "--tool=callgrind", "--trace-children=yes",
                               "--dump-before=execv", "--callgrind-out-file=" +
                               os.path.join(directory, "out")] + command,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        counts = [int(found.group(1)) for name in os.listdir(directory)
                  for found in [re.search(r"^summary: (\d+)$",
                                          open(os.path.join(directory, name)).read(), re.M)]
                  if found]
    if done.returncode != 0 or not counts:
        sys.exit(f"{' '.join(command)} under callgrind failed:\n{done.stderr}")
    return sum(counts)


def peak_kib(starter, command, runs=5):
    """The least of the runs' peak resident memory, as the starter (a small
    program that forks and waits) reads it from the kernel."""
    best = None
    with tempfile.TemporaryDirectory(prefix="domectl-bench-") as directory:
        report = os.path.join(directory, "peak")
        for _ in range(runs):
            done = subprocess.run([starter, report] + command, stdout=subprocess.DEVNULL)
            if done.returncode != 0:
                sys.exit(f"{' '.join(command)} failed with status {done.returncode}")
            with open(report) as file:
                peak = int(file.read())
            best = peak if best is None else min(best, peak)
    return best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--domectl", required=True)
    parser.add_argument("--hello", required=True)
    parser.add_argument("--peak-memory", required=True, help="bench_peak_memory of the same build")
    parser.add_argument("--against", help="another domectl, counted beside (e.g. main's build)")
    options = parser.parse_args()

    def domectl_commands(domectl, label):
        commands = {f"{label} --version": [domectl, "--version"], f"{label} info": [domectl, "info"]}
        if sys.platform.startswith("linux"):
            commands[f"{label} onvif --help"] = [domectl, "onvif", "--help"]
        return commands

    commands = {"hello": [options.hello], **domectl_commands(options.domectl, "domectl")}
    if options.against:
        commands.update(domectl_commands(options.against, "against"))
    counted = {name: instructions(command) for name, command in commands.items()}
    peaks = {name: peak_kib(options.peak_memory, command) for name, command in commands.items()}

    print("start-up: instructions from the loader's first to the exit (callgrind), "
          "peak resident memory (least of 5 runs)")
    print(f"{'command':<22} {'instructions':>14} {'x hello':>8} {'peak KiB':>9} {'x hello':>8}")
    for name in commands:
        print(f"{name:<22} {counted[name]:14,} {counted[name] / counted['hello']:8.2f} "
              f"{peaks[name]:9} {peaks[name] / peaks['hello']:8.2f}")
    if options.against:
        print()
        print(f"domectl ({options.domectl}) against {options.against}:")
        for name in domectl_commands(options.domectl, "domectl"):
            other = "against" + name[len("domectl"):]
            print(f"{name:<22} {counted[name] - counted[other]:+14,} instructions "
                  f"({(counted[name] / counted[other] - 1) * 100:+.2f} %)")
    print()
    for name in ("domectl --version", "domectl info"):
        ratio = max(counted[name] / counted["hello"], peaks[name] / peaks["hello"])
        print(f"goal: {name} within {GOAL} times hello's instructions and peak memory: "
              f"{'met' if ratio <= GOAL else 'NOT met'} ({counted[name] / counted['hello']:.2f} "
              f"and {peaks[name] / peaks['hello']:.2f} times)")


if __name__ == "__main__":
    main()
