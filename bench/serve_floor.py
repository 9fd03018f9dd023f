#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""domectl serve beside a minimal Beast server: requests per second and p99.

    serve_floor.py --domectl PATH --floor PATH [--duration S] [--rounds N]

Starts `domectl serve` (no line: the frames go into the dome model) and
bench/floor_server.cpp, which answers as little as an HTTP/1.1 server can
(its GET body as long as serve's /api/driver), and runs wrk at each in turn,
round after round, with 16 and 128 kept-alive connections: GET /api/driver,
and POST /api/domes/1/move with a pan demand (held, then renewed). Prints
each one's median requests per second and p99 over the rounds, and serve's
ratio to the floor.
"""

import argparse
import os
import re
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import urllib.request

MOVE = '{"pan":-5000,"tilt":0,"zoom":0}'


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def started(command, ready):
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
    line = process.stdout.readline().decode()
    if not line.startswith(ready):
        process.kill()
        raise SystemExit(f"{command[0]} said {line!r}")
    return process


def wrk(url, connections, duration, script):
    command = ["wrk", f"-t{min(4, connections)}", f"-c{connections}", f"-d{duration}s",
               "--latency", url] + (["-s", script] if script else [])
    out = subprocess.run(command, capture_output=True, text=True, check=True).stdout
    rate = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    value, unit = re.search(r"\s99%\s+([\d.]+)(us|ms|s)\b", out).groups()
    p99_ms = float(value) * {"us": 1e-3, "ms": 1.0, "s": 1e3}[unit]
    if "Non-2xx" in out:
        raise SystemExit(f"wrk saw refusals from {url}:\n{out}")
    return rate, p99_ms


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--domectl", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--library", help="the driver; by default the one domectl finds")
    parser.add_argument("--duration", type=int, default=3, help="seconds of each wrk run")
    parser.add_argument("--rounds", type=int, default=3)
    options = parser.parse_args()

    library = ["--library", options.library] if options.library else []
    serve_port, floor_port = free_port(), free_port()
    serve = started([options.domectl] + library +
                    ["serve", "--listen", f"127.0.0.1:{serve_port}"], "serving ")
    floor = None
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{serve_port}/api/driver") as answer:
            size = len(answer.read())
        floor = started([options.floor, str(floor_port), str(size)], "listening")
        with tempfile.NamedTemporaryFile("w", suffix=".lua", delete=False) as script:
            script.write(f"wrk.method = \"POST\"\nwrk.body = '{MOVE}'\n"
                         "wrk.headers[\"Content-Type\"] = \"application/json\"\n")
        try:
            print(f"wrk, {options.duration} s a run, median of {options.rounds} rounds")
            print(f"{'request':<16} {'conns':>5} {'floor req/s':>12} {'serve req/s':>12} "
                  f"{'ratio':>6} {'floor p99':>10} {'serve p99':>10}")
            for name, path, lua in [("GET /api/driver", "/api/driver", None),
                                    ("POST move", "/api/domes/1/move", script.name)]:
                for connections in (16, 128):
                    runs = {"floor": [], "serve": []}
                    for _ in range(options.rounds):
                        for who, port in [("floor", floor_port), ("serve", serve_port)]:
                            runs[who].append(wrk(f"http://127.0.0.1:{port}{path}", connections,
                                                 options.duration, lua))
                    rate = {who: statistics.median(r for r, _ in got) for who, got in runs.items()}
                    p99 = {who: statistics.median(p for _, p in got) for who, got in runs.items()}
                    print(f"{name:<16} {connections:>5} {rate['floor']:>12.0f} "
                          f"{rate['serve']:>12.0f} {rate['serve'] / rate['floor']:>6.2f} "
                          f"{p99['floor']:>8.2f}ms {p99['serve']:>8.2f}ms", flush=True)
        finally:
            os.unlink(script.name)
    finally:
        for process in (serve, floor):
            if process is not None:
                process.send_signal(signal.SIGINT)
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
