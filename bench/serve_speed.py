#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""How fast domectl serve answers: reply latency and requests per second.

    serve_speed.py --domectl PATH [--library DRIVER] [--requests N]

Starts `domectl serve` on a free loopback port with no line (the frames go into
the dome model), then sends N requests of each kind on kept-alive
connections, from 1 client and from 16 at once (each client a process of its
own, so that the clients' interpreter is not what is measured), and reports
the median and 99th percentile of the time from sending a request to its
reply's last byte, and the requests answered per second.
"""

import argparse
import multiprocessing
import os
import select
import signal
import socket
import statistics
import subprocess
import sys
import time


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def requests_of(authority):
    body = b'{"command":102,"value":3}'
    return {
        "GET /api/driver": f"GET /api/driver HTTP/1.1\r\nHost: {authority}\r\n\r\n".encode(),
        "POST execute": (f"POST /api/domes/1/execute HTTP/1.1\r\nHost: {authority}\r\n"
                         f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n\r\n"
                         ).encode() + body,
    }


def read_reply(connection, pending):
    """One whole reply (its Content-Length read); what came after it."""
    while b"\r\n\r\n" not in pending:
        pending += receive(connection)
    head, rest = pending.split(b"\r\n\r\n", 1)
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
    if not head.startswith(b"HTTP/1.1 200 "):
        raise SystemExit(f"serve answered {head[:60]!r}")
    while len(rest) < length:
        rest += receive(connection)
    return rest[length:]


def receive(connection):
    if not select.select([connection], [], [], 10)[0]:
        raise SystemExit("no reply within 10 s")
    chunk = connection.recv(65536)
    if not chunk:
        raise SystemExit("serve closed the connection")
    return chunk


def client(port, request, count):
    """The latency of each of count requests on one connection, in seconds."""
    connection = socket.create_connection(("127.0.0.1", port))
    connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    latencies = []
    pending = b""
    for _ in range(count):
        sent = time.perf_counter()
        connection.sendall(request)
        pending = read_reply(connection, pending)
        latencies.append(time.perf_counter() - sent)
    connection.close()
    return latencies


def run(port, request, clients, total):
    each = max(1, total // clients)
    with multiprocessing.Pool(clients) as pool:
        started = time.perf_counter()
        results = pool.starmap(client, [(port, request, each)] * clients)
        elapsed = time.perf_counter() - started
    latencies = sorted(value for result in results for value in result)
    p50 = statistics.median(latencies)
    p99 = latencies[min(len(latencies) - 1, int(len(latencies) * 0.99))]
    return p50, p99, len(latencies) / elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--domectl", required=True)
    parser.add_argument("--library", help="the driver; by default the one domectl finds")
    parser.add_argument("--requests", type=int, default=4000, help="of each kind and count")
    options = parser.parse_args()

    port = free_port()
    authority = f"127.0.0.1:{port}"
    library = ["--library", options.library] if options.library else []
    server = subprocess.Popen([options.domectl] + library + ["serve", "--listen", authority],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
    try:
        line = server.stdout.readline().decode()
        if not line.startswith("serving "):
            raise SystemExit(f"serve said {line!r}")
        print(f"domectl serve, {options.requests} requests per row, kept-alive connections")
        print(f"{'request':<18} {'clients':>7} {'p50 ms':>8} {'p99 ms':>8} {'requests/s':>11}")
        for name, request in requests_of(authority).items():
            client(port, request, 50)  # warm up
            for clients in (1, 16):
                p50, p99, rate = run(port, request, clients, options.requests)
                print(f"{name:<18} {clients:>7} {p50 * 1e3:>8.3f} {p99 * 1e3:>8.3f} {rate:>11.0f}")
    finally:
        server.send_signal(signal.SIGINT)
        try:
            server.wait(10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
