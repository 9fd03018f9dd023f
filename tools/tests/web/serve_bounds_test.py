#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""domectl serve's bounds at their values, and crowds that cannot crash it.

    serve_bounds_test.py --domectl PROGRAM --driver LIBRARY

Each bound is tried at its value and one byte (or connection) past it. The
crowds (wrk's 140 and 1000 connections, and 200 clients that send 200
requests each and read no answer) last a few seconds each while a pan is
held on a pseudo-terminal line, whose stop must be the last frame on it.
Linux only: a pty, /proc and ss.
"""

import argparse
import http.client
import json
import os
import resource
import select
import signal
import socket
import subprocess
import sys
import threading
import time
import unittest

import serve_support
from serve_support import raw_connection, received, status_of

OPTIONS = None

KIB = 1024
EXECUTE = "/api/domes/10/execute"
MOVE = "/api/domes/10/move"
PRESET_3 = b'{"command":102,"value":3}'
WEST = {"pan": -5000, "tilt": 0, "zoom": 0}
PAN_STOP = "0A 83 73"


def command():
    return [OPTIONS.domectl, "--library", OPTIONS.driver]


def answer_to(server, request, limit=3):
    """The status of the answer to raw request bytes on a new connection."""
    connection = raw_connection(server)
    try:
        try:
            connection.sendall(request)
        except OSError:  # refused and closed while it was still sent
            pass
        return status_of(received(connection, limit=limit))
    finally:
        connection.close()


def sockets_of(pid):
    """How many sockets the process holds (its listener among them)."""
    count = 0
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            count += os.readlink(f"/proc/{pid}/fd/{fd}").startswith("socket:")
        except OSError:  # closed meanwhile
            pass
    return count


def established(server_port, client_port):
    """Whether the server's end of a connection is still established."""
    listing = subprocess.run(
        ["ss", "-Htn", "state", "established", f"( sport = :{server_port} and dport = :{client_port} )"],
        capture_output=True, text=True, timeout=10).stdout
    return bool(listing.strip())


class Bounds(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = serve_support.Server(command(), ["--address", "10"])

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def post_head(self, framing):
        return (f"POST {EXECUTE} HTTP/1.1\r\nHost: {self.server.authority}\r\n"
                f"Content-Type: application/json\r\n{framing}\r\n\r\n").encode()

    def test_a_body_of_64_kib_is_taken_and_one_byte_more_refused(self):
        for size, status in [(64 * KIB, 200), (64 * KIB + 1, 413)]:
            body = PRESET_3 + b" " * (size - len(PRESET_3))
            chunks = b"".join(b"%x\r\n%s\r\n" % (len(body[i:i + 4096]), body[i:i + 4096])
                              for i in range(0, len(body), 4096)) + b"0\r\n\r\n"
            for framing, sent in [(f"Content-Length: {size}", body),
                                  ("Transfer-Encoding: chunked", chunks)]:
                self.assertEqual(answer_to(self.server, self.post_head(framing) + sent), status,
                                 (size, framing))

    def test_the_request_line_and_the_header_at_their_limits(self):
        def request(line_size, fields_size):
            start = "GET /api/driver?"
            line = start + "a" * (line_size - len(start) - len(" HTTP/1.1\r\n")) + " HTTP/1.1\r\n"
            host = f"Host: {self.server.authority}\r\n"
            pad = "X-Pad: " + "b" * (fields_size - len(host) - len("X-Pad: \r\n\r\n")) + "\r\n"
            fields = host + pad + "\r\n"
            self.assertEqual((len(line), len(fields)), (line_size, fields_size))
            return (line + fields).encode()

        # 8 KiB each, CRLFs included: the request line, and the fields up
        # to the empty line that ends them.
        for line_size, fields_size, status in [(8 * KIB, 8 * KIB, 200),
                                               (8 * KIB + 1, 100, 414),
                                               (100, 8 * KIB + 1, 431),
                                               (8 * KIB + 1, 8 * KIB + 1, 414)]:
            self.assertEqual(answer_to(self.server, request(line_size, fields_size)), status,
                             (line_size, fields_size))

    def test_the_129th_connection_gives_up_the_one_that_waited_longest(self):
        idle = []
        try:
            for _ in range(128):
                idle.append(raw_connection(self.server))
            # All 128 taken before the next comes.
            deadline = time.monotonic() + 2
            while sockets_of(self.server.process.pid) < 129 and time.monotonic() < deadline:
                time.sleep(0.01)
            status, _, _ = self.server.request("GET", "/api/driver")
            closed = [index for index, connection in enumerate(idle)
                      if select.select([connection], [], [], 0.3 if index == 0 else 0)[0]]
            self.assertEqual((status, closed), (200, [0]))
            self.assertEqual(idle[0].recv(100), b"")
        finally:
            for connection in idle:
                connection.close()

    def test_a_request_has_5_s_from_the_start_or_the_last_answer(self):
        # One dribbles a request that never ends; one is answered, then idles.
        slow = raw_connection(self.server)
        slow_started = time.monotonic()
        slow.sendall(b"GET /api/driver HTTP/1.1\r\n")
        idle = raw_connection(self.server)
        idle.sendall(f"GET /api/driver HTTP/1.1\r\nHost: {self.server.authority}\r\n\r\n".encode())
        answer = b""
        while b'"line_state"' not in answer:
            self.assertTrue(select.select([idle], [], [], 3)[0], answer)
            answer += idle.recv(65536)
        idle_started = time.monotonic()
        ended = {}
        try:
            while len(ended) < 2 and time.monotonic() - slow_started < 8:
                for name, connection, started in [("slow", slow, slow_started),
                                                  ("idle", idle, idle_started)]:
                    if name not in ended and select.select([connection], [], [], 0)[0]:
                        if connection.recv(65536) == b"":
                            ended[name] = time.monotonic() - started
                        elif name == "slow":
                            slow.sendall(b"X")
                time.sleep(0.005)
        finally:
            slow.close()
            idle.close()
        self.assertEqual(sorted(ended), ["idle", "slow"], ended)
        for name, elapsed in ended.items():
            self.assertGreaterEqual(elapsed, 4.98, (name, ended))
            self.assertLess(elapsed, 5.1, (name, ended))

    def test_a_stream_more_than_64_kib_behind_is_dropped_at_once(self):
        stream = raw_connection(self.server, receive_buffer=4096)
        try:
            stream.sendall(f"GET /api/events HTTP/1.1\r\nHost: {self.server.authority}\r\n\r\n"
                           .encode())
            self.assertTrue(select.select([stream], [], [], 3)[0])
            self.assertEqual(status_of(stream.recv(12)), 200)
            client_port = stream.getsockname()[1]
            self.assertTrue(established(self.server.port, client_port))
            # Each preset is a frame event of about 100 bytes: 3000 of them
            # are far past what the kernel holds and 64 KiB more.
            connection = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=5)
            started = time.monotonic()
            dropped = None
            for sent in range(1, 6001):
                connection.request("POST", EXECUTE, PRESET_3,
                                   {"Host": self.server.authority,
                                    "Content-Type": "application/json"})
                response = connection.getresponse()
                response.read()
                self.assertEqual(response.status, 200)
                if sent % 250 == 0 and not established(self.server.port, client_port):
                    dropped = time.monotonic() - started
                    break
            connection.close()
        finally:
            stream.close()
        # Well before the write's 10 s deadline.
        self.assertIsNotNone(dropped, "still streaming after 6000 events")
        self.assertLess(dropped, 5, f"dropped after {dropped:.1f} s")


class Crowds(unittest.TestCase):
    """Many clients against serve on a line while a pan is held: serve stays
    up, within its bounds, and ends with the pan stopped."""

    def setUp(self):
        self.line = serve_support.Line()
        self.server = serve_support.Server(command(), ["--port", self.line.path, "--address", "10"])
        self.frames = []
        self.done = threading.Event()
        self.threads = [threading.Thread(target=self.read_line), threading.Thread(target=self.renew)]
        status, _, answer = self.server.post(MOVE, WEST)
        self.assertEqual((status, answer), (200, {"held": True}))
        for thread in self.threads:
            thread.start()

    def read_line(self):
        while not self.done.is_set():
            self.frames.append(self.line.read(0.1))

    def renew(self):
        # Renewals may be turned away in the crowd: then the hold ends.
        while not self.done.wait(0.2):
            try:
                self.server.post(MOVE, WEST)
            except (OSError, http.client.HTTPException, ValueError):
                pass

    def end(self):
        """serve answers, then Ctrl-C ends it within a second with the pan
        stopped last on the line."""
        self.done.set()
        for thread in self.threads[1:]:
            thread.join()
        self.assertIsNone(self.server.process.poll(), "serve died")
        self.assertEqual(self.server.request("GET", "/api/driver")[0], 200)
        self.server.process.send_signal(signal.SIGINT)
        signalled = time.monotonic()
        try:
            status = self.server.process.wait(5)
        except subprocess.TimeoutExpired:
            status = None
        ended = time.monotonic() - signalled
        self.threads[0].join()
        line = " ".join(filter(None, self.frames + [self.line.read(0.3)]))
        self.assertEqual(status, 0)
        self.assertLess(ended, 1.0)
        self.assertIn("0A C0 81 31 84", line)
        self.assertTrue(line.endswith(PAN_STOP), line[-60:])

    def tearDown(self):
        self.done.set()
        for thread in self.threads:
            if thread.is_alive():
                thread.join()
        self.server.stop()
        self.line.close()

    def test_wrk_with_140_and_1000_connections(self):
        def more_files():
            soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
            resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 4096)), hard))

        for connections in [140, 1000]:
            run = subprocess.run(["wrk", "-t2", f"-c{connections}", "-d2s", "--timeout", "2s",
                                  f"http://{self.server.authority}/api/keys"],
                                 capture_output=True, text=True, timeout=30,
                                 preexec_fn=more_files)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertIn("requests in", run.stdout)
            self.assertIsNone(self.server.process.poll(), f"serve died under {connections}")
        self.end()

    def test_clients_that_do_not_read_their_answers(self):
        request = f"GET /api/keys HTTP/1.1\r\nHost: {self.server.authority}\r\n\r\n".encode()
        clients = []
        most = 0
        try:
            for _ in range(200):
                connection = raw_connection(self.server, receive_buffer=4096)
                connection.setblocking(False)
                clients.append([connection, request * 200])
            deadline = time.monotonic() + 3
            while time.monotonic() < deadline:
                for client in clients:
                    try:
                        client[1] = client[1][client[0].send(client[1]):]
                    except OSError:  # full, or given up
                        pass
                most = max(most, sockets_of(self.server.process.pid) - 1)
            # A newcomer is still answered.
            status, _, _ = self.server.request("GET", "/api/driver")
            self.assertEqual(status, 200)
        finally:
            for connection, _ in clients:
                connection.close()
        # 128, and for a moment the one let in before the oldest goes (the
        # 129th connection's test pins which goes).
        self.assertLessEqual(most, 129)
        self.assertGreater(most, 100)
        self.end()


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--domectl", required=True)
    parser.add_argument("--driver", required=True)
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
