#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""How fast domectl decode and domectl listen read a capture, next to xxd -p
on the same file in the same run.

    decode_speed.py --domectl PATH [--size BYTES] [--runs N] [--junk FRACTION]

Makes one capture of the line (frames of every kind for eight domes, with a
share of stray bytes among them, the same bytes every time), then runs
`domectl decode FILE`, `domectl listen FILE` and `xxd -p FILE` on it in turn,
each with its output to /dev/null, and reports the median wall time, the rate
and the peak memory of each. Each run is one process over the whole file, its
address space held to 16 MiB.
"""

import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

MIB = 1024 * 1024
MEMORY_CAP_KIB = 16 * 1024

SHORT_CODES = [0x83, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x90, 0x91, 0x92,
               0xB4, 0xB6, 0xBC, 0xA8, 0xAB, 0xB9, 0x81, 0x82, 0x84, 0x85]
DIRECTIONS = [0x81, 0x82, 0x84, 0x85]


def with_checksum(frame):
    return bytes(frame + [-sum(frame) & 0xFF])


def make_capture(path, size, junk):
    rng = random.Random(20261223)
    frames = [with_checksum([address, code]) for address in range(1, 9) for code in SHORT_CODES]
    frames += [with_checksum([address, 0xC0, direction, speed])
               for address in range(1, 9) for direction in DIRECTIONS for speed in range(0, 100, 7)]
    mean = sum(map(len, frames)) / len(frames)
    # Stray bytes are single draws: their weight makes them `junk` of all bytes.
    noise = [bytes([value]) for value in range(256)]
    junk_weight = junk * mean / (1 - junk) / len(noise)
    population = frames + noise
    weights = [1.0] * len(frames) + [junk_weight * len(frames)] * len(noise)
    with open(path, "wb") as file:
        written = 0
        while written < size:
            chunk = b"".join(rng.choices(population, weights, k=200_000))[: size - written]
            file.write(chunk)
            written += len(chunk)


def peak_kib(pid):
    """The process's resident high-water mark so far, from /proc."""
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def run_once(command):
    """Wall time and peak resident memory of one run, its address space
    held to the memory cap. The peak is read from /proc while it runs: the
    child's own rusage would count this interpreter's memory from before exec."""
    capped = ["sh", "-c", f"ulimit -v {MEMORY_CAP_KIB} && exec \"$@\"", "sh"] + command
    peak = 0
    with open(os.devnull, "wb") as devnull:
        started = time.perf_counter()
        process = subprocess.Popen(capped, stdout=devnull)
        while True:
            pid, status = os.waitpid(process.pid, os.WNOHANG)
            if pid != 0:
                break
            peak = max(peak, peak_kib(process.pid))
            time.sleep(0.002)
        elapsed = time.perf_counter() - started
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"{' '.join(command)} failed in a {MEMORY_CAP_KIB // 1024} MiB address space")
    return elapsed, peak


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--domectl", required=True)
    parser.add_argument("--size", type=int, default=100_000_000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--junk", type=float, default=0.01)
    options = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="domectl-bench-") as directory:
        capture = os.path.join(directory, "capture.bin")
        make_capture(capture, options.size, options.junk)
        commands = {"domectl decode": [options.domectl, "decode", capture],
                    "domectl listen": [options.domectl, "listen", capture],
                    "xxd -p": ["xxd", "-p", capture]}
        times = {name: [] for name in commands}
        peaks = {name: 0 for name in commands}
        # Taken in turn, so a busy moment of the machine falls on both.
        for _ in range(options.runs):
            for name, command in commands.items():
                elapsed, peak = run_once(command)
                times[name].append(elapsed)
                peaks[name] = max(peaks[name], peak)

    megabytes = options.size / 1e6
    print(f"capture: {megabytes:.1f} MB, {options.junk:.0%} stray bytes; "
          f"median of {options.runs} runs, output to /dev/null")
    print(f"{'command':<16} {'s':>8} {'MB/s':>8} {'peak MiB':>9}")
    medians = {name: statistics.median(values) for name, values in times.items()}
    for name in commands:
        print(f"{name:<16} {medians[name]:8.3f} {megabytes / medians[name]:8.1f} "
              f"{peaks[name] / 1024:9.1f}")

    print()
    for name in ("domectl decode", "domectl listen"):
        ratio = medians["xxd -p"] / medians[name]
        print(f"goal: {name.split()[1]} at least as fast as xxd -p: "
              f"{'met' if ratio >= 1 else 'NOT met'} ({ratio:.2f} times its rate)")
    # Every run finished within the capped address space, or we stopped above.
    for name in ("domectl decode", "domectl listen"):
        small = peaks[name] < MEMORY_CAP_KIB
        print(f"goal: {name.split()[1]} within 16 MiB: {'met' if small else 'NOT met'} "
              f"(address space capped at 16 MiB, {peaks[name] / 1024:.1f} MiB resident "
              f"at the peak)")

if __name__ == "__main__":
    main()
