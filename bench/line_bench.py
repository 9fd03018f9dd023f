#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The line as it really is: domectl serve on a pseudo-terminal, at the
announced 4800 baud 8N1 (480 bytes a second), with 1, 16 and 255 domes held
by renewing clients and a load of other requests on top.

    line_bench.py --domectl PATH [--seconds S] [--load N]

For each number of held domes it reports:
- the bytes a second put on the line (the goal: never more than 1 % above
  480, and at least 90 % of it while frames wait);
- the stop latency, from a stop's request to its last byte on the line
  (p50, p99, max; the goal: within two frame times plus the frame in flight,
  31 ms);
- the share of repeats among the frames;
- serve's reply latency (p50; the goal: at most 1 ms), and how many of the
  load's requests were refused with 503 while the line was busy.

Then the fairness: four clients changing pan speed at 60 Hz on domes 1 to 4
(as four gamepads would) and a fifth steering dome 5 beside them, west and
east in turn every 100 ms. It reports the line's use (the goal: at least
99.5 % of 480 B/s, never more), the requests refused (the goal: none) and the
fifth dome's frame latency, from its request to its frame on the line (the
goal: a few frame times).

The reader takes the bytes as they come; the pace is serve's own.
"""

import argparse
import http.client
import json
import multiprocessing
import os
import random
import select
import socket
import statistics
import subprocess
import sys
import threading
import time
import tty

BYTE_TIME = 10 / 4800
SHORT, SPEED = 3, 5
HELD = {"pan": -5000, "tilt": 0, "zoom": 0}
REST = {"pan": 0, "tilt": 0, "zoom": 0}


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Client:
    """One keep-alive connection, opened again when the server closes it."""

    def __init__(self, port):
        self.port = port
        self.connection = None

    def post(self, path, body):
        data = json.dumps(body).encode()
        headers = {"Host": f"127.0.0.1:{self.port}", "Content-Type": "application/json"}
        for _ in range(3):
            try:
                if self.connection is None:
                    self.connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=5)
                start = time.perf_counter()
                self.connection.request("POST", path, data, headers)
                response = self.connection.getresponse()
                response.read()
                took = time.perf_counter() - start
                if response.getheader("Connection", "").lower() == "close":
                    self.connection.close()
                    self.connection = None
                return response.status, took
            except (http.client.HTTPException, OSError):
                if self.connection is not None:
                    self.connection.close()
                self.connection = None
        return None, 0.0


class Line:
    """The pty's other end, read as fast as the bytes come, each chunk with
    its arrival time."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        self.chunks = []
        self.running = True
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while self.running:
            if select.select([self.master], [], [], 0.05)[0]:
                try:
                    data = os.read(self.master, 4096)
                except OSError:
                    return
                self.chunks.append((time.perf_counter(), data))

    def close(self):
        self.running = False
        self.thread.join()
        os.close(self.master)
        os.close(self.slave)


def frames_of(chunks):
    """(time of the last byte, frame) for each frame, by length from the
    second byte as the protocol defines it."""
    frames, pending = [], b""
    for at, data in chunks:
        pending += data
        while len(pending) >= 2:
            length = SPEED if pending[1] == 0xC0 else SHORT
            if len(pending) < length:
                break
            frames.append((at, pending[:length]))
            pending = pending[length:]
    return frames


def figures(frames):
    """Bytes a second over the frames' span, the repeats among them (a
    dome's speed frame equal to its previous one) and their number."""
    if len(frames) < 2:
        return 0.0, 0, len(frames)
    carried = sum(len(frame) for _, frame in frames[1:])
    last, repeats = {}, 0
    for _, frame in frames:
        if frame[1] == 0xC0 and last.get(frame[0]) == frame:
            repeats += 1
        last[frame[0]] = frame
    return carried / (frames[-1][0] - frames[0][0]), repeats, len(frames)


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def in_processes(target, groups, per_process):
    """Runs target(group) on a thread per group, the threads spread over
    processes of their own: one Python process would time its own threads'
    turns on its lock, not serve's replies."""
    processes = []
    for i in range(0, len(groups), per_process):
        batch = groups[i:i + per_process]

        def main(batch=batch):
            threads = [threading.Thread(target=target, args=(group,)) for group in batch]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
        processes.append(multiprocessing.Process(target=main, daemon=True))
    return processes


def run(domectl, held_count, seconds, load_threads):
    line = Line()
    port = free_port()
    server = subprocess.Popen(
        [domectl, "serve", "--port", line.path, "--address", "1-255",
         "--listen", f"127.0.0.1:{port}"],
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    server.stdout.readline()
    held = list(range(1, held_count + 1))
    # Shared with the client processes, by address: stopped now (its
    # renewals wait), and moving (its last hold was taken, not refused while
    # the line was busy: only such domes' stops are timed).
    stopped_now = multiprocessing.Array("b", 256, lock=False)
    moving = multiprocessing.Array("b", 256, lock=False)
    stops = []          # (address, time asked, reply time)
    results = multiprocessing.Queue()
    ending = multiprocessing.Event()

    def renew(addresses):
        client = Client(port)
        while not ending.is_set():
            started = time.perf_counter()
            for address in addresses:
                if stopped_now[address]:
                    continue
                status, _ = client.post(f"/api/domes/{address}/move", HELD)
                if not stopped_now[address]:
                    moving[address] = 1 if status == 200 else 0
            time.sleep(max(0.0, 0.2 - (time.perf_counter() - started)))

    def load(seed):
        client = Client(port)
        rng = random.Random(seed)
        replies, statuses = [], {}
        while not ending.is_set():
            address = rng.randint(1, 255)
            status, took = client.post(f"/api/domes/{address}/execute",
                                       {"command": 102, "value": rng.randint(1, 7)})
            replies.append(took)
            statuses[status] = statuses.get(status, 0) + 1
        results.put((replies, statuses))

    def stop_now_and_then():
        client = Client(port)
        rng = random.Random(1)
        while not ending.wait(0.25):
            candidates = [address for address in held if moving[address]]
            if not candidates:
                continue
            address = rng.choice(candidates)
            stopped_now[address] = 1
            moving[address] = 0
            asked = time.perf_counter()
            status, took = client.post(f"/api/domes/{address}/move", REST)
            if status == 200:
                stops.append((address, asked, took))
            ending.wait(0.25)
            client.post(f"/api/domes/{address}/move", HELD)
            stopped_now[address] = 0

    # Four domes a client, each renewed every 200 ms; 16 clients a process.
    renewers = in_processes(renew, [held[i:i + 4] for i in range(0, len(held), 4)], 16)
    loaders = in_processes(load, list(range(load_threads)), 12)
    stopper = threading.Thread(target=stop_now_and_then)
    # The holds first, then the load and the stops.
    for process in renewers:
        process.start()
    time.sleep(0.3)
    holds_from = time.perf_counter()
    time.sleep(1.2)
    begun = time.perf_counter()
    for process in loaders:
        process.start()
    stopper.start()
    time.sleep(seconds)
    ending.set()
    replies, statuses = [], {}
    for _ in range(load_threads):
        some, counted = results.get(timeout=20)
        replies += some
        for status, count in counted.items():
            statuses[status] = statuses.get(status, 0) + count
    stopper.join()
    for process in renewers + loaders:
        process.join(timeout=20)
    finished = time.perf_counter()
    server.send_signal(2)
    server.wait(timeout=20)
    time.sleep(0.2)
    line.close()

    every = frames_of(line.chunks)
    alone_rate, alone_repeats, alone_frames = figures([f for f in every if holds_from <= f[0] < begun])
    frames = [(at, frame) for at, frame in every if begun <= at <= finished]
    rate, repeats, _ = figures(frames)
    latencies = []
    for address, asked, _ in stops:
        stop = bytes([address, 0x83, (0x100 - address - 0x83) & 0xFF])
        arrived = next((at for at, frame in every if at >= asked and frame == stop), None)
        if arrived is not None:
            latencies.append(arrived - asked)
    requests = len(replies)
    print(f"{held_count:3} held domes, holds alone: {alone_rate:6.1f} B/s, repeats "
          f"{100 * alone_repeats / max(1, alone_frames):4.1f} % of {alone_frames} frames; "
          f"under load: {rate:6.1f} B/s on the line ({100 * rate / 480:5.1f} % of 480), "
          f"repeats {100 * repeats / max(1, len(frames)):4.1f} % of {len(frames)} frames")
    if latencies:
        print(f"    stop latency ms: p50 {1000 * percentile(latencies, 0.5):5.1f}  "
              f"p99 {1000 * percentile(latencies, 0.99):5.1f}  max {1000 * max(latencies):5.1f}  "
              f"({len(latencies)} stops; goal max {1000 * 3 * SPEED * BYTE_TIME:.1f}); "
              f"their replies took p50 {1000 * statistics.median(s[2] for s in stops):.1f} ms")
    print(f"    load: {requests / seconds:6.0f} requests/s, reply p50 "
          f"{1000 * statistics.median(replies):.2f} ms, p99 {1000 * percentile(replies, 0.99):.2f} ms; "
          f"answers {dict(sorted((str(k), v) for k, v in statuses.items()))}")


def fairness(domectl, seconds):
    line = Line()
    port = free_port()
    server = subprocess.Popen(
        [domectl, "serve", "--port", line.path, "--address", "1-5",
         "--listen", f"127.0.0.1:{port}"],
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    server.stdout.readline()
    results = multiprocessing.Queue()
    ending = multiprocessing.Event()

    def gamepad(address):
        client = Client(port)
        statuses, step = {}, 0
        while not ending.is_set():
            started = time.perf_counter()
            pan = -1000 - 250 * (step % 36)
            status, _ = client.post(f"/api/domes/{address}/move", {"pan": pan, "tilt": 0, "zoom": 0})
            statuses[status] = statuses.get(status, 0) + 1
            step += 1
            time.sleep(max(0.0, 1 / 60 - (time.perf_counter() - started)))
        results.put(("gamepad", statuses, []))

    def steer(_):
        client = Client(port)
        statuses, asked, west = {}, [], True
        while not ending.wait(0.1):
            at = time.perf_counter()
            status, _ = client.post("/api/domes/5/move",
                                    {"pan": -5000 if west else 5000, "tilt": 0, "zoom": 0})
            statuses[status] = statuses.get(status, 0) + 1
            asked.append((at, 0x81 if west else 0x82))
            west = not west
        results.put(("steer", statuses, asked))

    processes = in_processes(gamepad, [1, 2, 3, 4], 1) + in_processes(steer, [5], 1)
    for process in processes:
        process.start()
    time.sleep(0.5)
    begun = time.perf_counter()
    time.sleep(seconds)
    finished = time.perf_counter()
    ending.set()
    statuses, asked = {}, []
    for _ in processes:
        _, counted, some = results.get(timeout=20)
        asked += some
        for status, count in counted.items():
            statuses[status] = statuses.get(status, 0) + count
    for process in processes:
        process.join(timeout=20)
    server.send_signal(2)
    server.wait(timeout=20)
    time.sleep(0.2)
    line.close()

    every = frames_of(line.chunks)
    rate, _, count = figures([f for f in every if begun <= f[0] <= finished])
    latencies = []
    for at, direction in asked:
        arrived = next((t for t, frame in every
                        if t >= at and frame[0] == 5 and len(frame) == SPEED and frame[2] == direction),
                       None)
        if arrived is not None and begun <= at <= finished:
            latencies.append(arrived - at)
    refused = sum(v for k, v in statuses.items() if k != 200)
    print(f"fairness: 4 domes changing at 60 Hz and a fifth beside them: {rate:6.1f} B/s on the line "
          f"({100 * rate / 480:5.1f} % of 480, {count} frames), {refused} of "
          f"{sum(statuses.values())} requests refused")
    if latencies:
        print(f"    dome 5's frames on the line after its request ms: p50 "
              f"{1000 * percentile(latencies, 0.5):5.1f}  max {1000 * max(latencies):5.1f} "
              f"({len(latencies)} requests; one frame time is {1000 * SPEED * BYTE_TIME:.1f})")


def main():
    multiprocessing.set_start_method("fork")
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--domectl", required=True)
    parser.add_argument("--seconds", type=float, default=4)
    parser.add_argument("--load", type=int, default=48, help="clients sending other requests")
    options = parser.parse_args()
    print("line benchmark: serve on a pty at 4800 baud 8N1, 480 B/s")
    for held in (1, 16, 255):
        run(options.domectl, held, options.seconds, options.load)
    fairness(options.domectl, options.seconds)
    return 0


if __name__ == "__main__":
    sys.exit(main())
