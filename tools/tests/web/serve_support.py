# SPDX-License-Identifier: Apache-2.0
"""What the tests of `domectl serve` share: starting the server, plain HTTP
requests with any headers, the event stream, and a pseudo-terminal line."""

import http.client
import json
import os
import queue
import re
import select
import signal
import socket
import subprocess
import sys
import threading
import time
import tty

# How long a test waits for what should come at once: the server's first
# line, an answer, an event, its end. A few seconds, so a fault fails fast.
LIMIT = 5


# What every layer of tests expects of the driver: its models, its
# capabilities and worked frames (the C++ tests read the same file).
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                       os.pardir, "tests", "support", "expected.json"), encoding="utf-8") as table:
    EXPECTED = json.load(table)


def free_port():
    """A port nobody listens on now (the server binds it right after)."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def raw_connection(server, receive_buffer=None):
    connection = socket.socket()
    if receive_buffer:
        connection.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
    connection.settimeout(2)
    connection.connect(("127.0.0.1", server.port))
    return connection


def received(connection, limit=5):
    """What the server sends until it closes the connection, or limit seconds."""
    data = b""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if select.select([connection], [], [], 0.05)[0]:
            try:
                chunk = connection.recv(65536)
            except (ConnectionResetError, socket.timeout):
                break
            if not chunk:
                break
            data += chunk
    return data


def status_of(answer):
    return int(answer.split(b" ", 2)[1]) if answer.startswith(b"HTTP/1.1 ") else answer[:80]


class Server:
    """`domectl serve ARGS --listen 127.0.0.1:PORT`, until stop()."""

    def __init__(self, command, arguments, port=None):
        self.port = port or free_port()
        self.authority = f"127.0.0.1:{self.port}"
        self.process = subprocess.Popen(
            command + ["serve", "--listen", self.authority] + arguments,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = self._read_line(2 * LIMIT)
        if line.strip() != f"serving http://{self.authority}/":
            self.process.kill()
            raise AssertionError(f"serve said {line!r} within {2 * LIMIT} s, "
                                 f"stderr {self.process.stderr.read()!r}")

    def _read_line(self, limit):
        deadline = time.monotonic() + limit
        text = b""
        while not text.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([self.process.stdout], [], [], 0.1)
            if ready:
                byte = os.read(self.process.stdout.fileno(), 1)
                if not byte:
                    break
                text += byte
        return text.decode("latin-1")

    def request(self, method, path, body=None, headers=None, host=True):
        """(status, headers, parsed JSON or text) of one request on a new connection."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=LIMIT)
        try:
            connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
            sent = {"Host": self.authority} if host else {}
            sent.update(headers or {})
            if body is not None:
                sent.setdefault("Content-Type", "application/json")
                data = body if isinstance(body, bytes) else json.dumps(body).encode()
                sent["Content-Length"] = str(len(data))
            for name, value in sent.items():
                if value is not None:
                    connection.putheader(name, value)
            connection.endheaders(data if body is not None else None)
            response = connection.getresponse()
            raw = response.read()
            answer = raw.decode("utf-8")
            if response.getheader("Content-Type", "").startswith("application/json"):
                answer = json.loads(raw)
            return response.status, {k.lower(): v for k, v in response.getheaders()}, answer
        finally:
            connection.close()

    def post(self, path, body, **headers):
        return self.request("POST", path, body, headers)

    def stop(self, sig=signal.SIGINT):
        """Ends the server as Ctrl-C does; returns its exit status."""
        if self.process.poll() is None:
            self.process.send_signal(sig)
        try:
            return self.process.wait(LIMIT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            print(f"serve did not end within {LIMIT} s of the signal; killed it. "
                  f"Its errors: {self.process.stderr.read()!r}", file=sys.stderr)
            return None
        finally:
            self.process.stdout.close()
            self.process.stderr.close()


class Events:
    """The server's event stream, read on a thread of its own into a queue."""

    def __init__(self, server):
        self.queue = queue.Queue()
        # The events next() skipped while it looked for one of a kind.
        self.passed_over = []
        self.connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=60)
        self.connection.request("GET", "/api/events", headers={"Host": server.authority})
        self.response = self.connection.getresponse()
        assert self.response.status == 200, self.response.status
        assert self.response.getheader("Content-Type").startswith("text/event-stream")
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        try:
            while True:
                line = self.response.fp.readline()
                if not line:
                    break
                if line.startswith(b"data: "):
                    self.queue.put(json.loads(line[6:]))
        except (OSError, ValueError, AttributeError):  # AttributeError: closed
            pass
        self.queue.put(None)

    def next(self, kind=None, limit=None):
        """The next event (of that type). With a limit, None when none came
        within it; without, one must come within LIMIT seconds, and the
        failure names the events seen meanwhile."""
        deadline = time.monotonic() + (LIMIT if limit is None else limit)
        self.passed_over = []
        while True:
            left = deadline - time.monotonic()
            event = None
            if left > 0:
                try:
                    event = self.queue.get(timeout=left)
                except queue.Empty:
                    pass
            if event is None:
                if limit is None:
                    raise AssertionError(f"no {kind or 'event'} within {LIMIT} s (or the stream "
                                         f"ended); passed over {self.passed_over}")
                return None
            if kind is None or event["type"] == kind:
                return event
            self.passed_over.append(event)

    def close(self):
        self.connection.close()


class Line:
    """A pseudo-terminal pair: the server opens the slave by path, the test
    reads what reaches the line at the master."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.master)
        self.path = os.ttyname(self.slave)

    def read(self, seconds, until=None):
        """The bytes that arrive within seconds, or up to the first time
        until (a regular expression over their hex) matches."""
        data = b""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if until is not None and re.search(until, data.hex(" ").upper()):
                break
            ready, _, _ = select.select([self.master], [], [], 0.02)
            if ready:
                data += os.read(self.master, 4096)
        return data.hex(" ").upper()

    def close(self):
        os.close(self.master)
        os.close(self.slave)
