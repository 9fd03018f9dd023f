#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The HTTP API of `domectl serve`, as a script would use it.

    serve_api_test.py --domectl PROGRAM [--driver LIBRARY] [-- EMULATOR...]

With an emulator (Wine), PROGRAM is domectl.exe and runs under it, with the
DLL beside it; the tests
that need a pseudo-terminal line run on Linux only. Expected frames are the
literal bytes the driver puts on the line.
"""

import argparse
import http.client
import json
import os
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import serve_support
from serve_support import raw_connection, received, status_of

OPTIONS = None
SERVER = None
EVENTS = None


def command():
    library = ["--library", OPTIONS.driver] if OPTIONS.driver else []
    return OPTIONS.emulator + [OPTIONS.domectl] + library


def setUpModule():
    global SERVER, EVENTS
    SERVER = serve_support.Server(command(), ["--address", "1,2,10"])
    EVENTS = serve_support.Events(SERVER)


def tearDownModule():
    EVENTS.close()
    SERVER.stop()


def drain():
    while EVENTS.next(limit=0.05) is not None:
        pass


MOVE = "/api/domes/10/move"
EXECUTE = "/api/domes/10/execute"
EVENT = "/api/domes/10/event"


class Reading(unittest.TestCase):
    def test_driver_description(self):
        status, headers, answer = SERVER.request("GET", "/api/driver")
        self.assertEqual(status, 200)
        self.assertEqual(answer["models"], serve_support.EXPECTED["models"])
        self.assertEqual(answer["domes"], [1, 2, 10])
        self.assertIsNone(answer["port"])
        # One line, the dome model's: up for good.
        self.assertEqual(answer["line_of"], {"1": 1, "2": 1, "10": 1})
        self.assertEqual(answer["lines"], [{"line": 1, "port": None, "domes": [1, 2, 10],
                                            "state": "up", "reopening": False, "reason": None}])
        self.assertEqual(answer["line_state"], "up")
        capabilities = answer["capabilities"]
        self.assertEqual(capabilities["presets"], {"range": "1-7", "first": 1, "last": 7})
        self.assertEqual(capabilities["supports"], {"ptz": "1", "focus": "manual", "iris": "manual"})
        self.assertEqual(capabilities["parameters"], [{"name": "address", "default": "1"}])
        self.assertEqual(capabilities["line"], {"type": "RS485", "settings": "4800,8N1"})
        self.assertEqual(capabilities["elements"], [
            {"type": "button", "id": "OPEN_CLOSE_MENU", "icon": "Menu", "label": "Open/close menu",
             "x": 0, "y": 0, "checked": None},
            {"type": "button", "id": "OK", "icon": "OK", "label": "OK", "x": 32, "y": 32,
             "checked": None},
            {"type": "button", "id": "NORTH", "icon": "AR1N", "label": "", "x": 32, "y": 0,
             "checked": None},
            {"type": "button", "id": "SOUTH", "icon": "AR1S", "label": "", "x": 32, "y": 64,
             "checked": None},
            {"type": "button", "id": "WEST", "icon": "AR1W", "label": "", "x": 0, "y": 32,
             "checked": None},
            {"type": "button", "id": "EAST", "icon": "AR1E", "label": "", "x": 64, "y": 32,
             "checked": None},
            {"type": "button", "id": "TOGGLE", "icon": "Stop", "label": "Toggle", "x": 0, "y": 64,
             "checked": False},
        ])

    def test_the_key_table(self):
        status, _, answer = SERVER.request("GET", "/api/keys")
        self.assertEqual(status, 200)
        rows = {row["label"]: row for row in answer["bindings"]}
        self.assertEqual(rows["f F"], {
            "label": "f F", "function": "focus", "help": "f F         focus minus, plus",
            "console_only": False,
            "keys": [{"key": "f", "value": -1, "target": ""}, {"key": "F", "value": 1, "target": ""}]})
        self.assertEqual(rows["m o"]["keys"], [{"key": "m", "value": 0, "target": "OPEN_CLOSE_MENU"},
                                               {"key": "o", "value": 0, "target": "OK"}])
        self.assertEqual(rows["m o"]["help"], "m o         panel: OPEN_CLOSE_MENU, OK")
        # The page is told which keys are the console's, not left to guess
        # from the help text.
        self.assertEqual([label for label, row in rows.items() if row["console_only"]],
                         ["Tab S-Tab", "q, Ctrl-C"])
        self.assertIn("?", rows)

    def test_the_page_and_only_the_page(self):
        for path, kind, marker in [("/", "text/html", "<title>domectl serve</title>"),
                                   ("/page.js", "text/javascript", "EventSource"),
                                   ("/gamepad.js", "text/javascript", "getGamepads"),
                                   ("/page.css", "text/css", ".joystick")]:
            status, headers, body = SERVER.request("GET", path)
            self.assertEqual(status, 200, path)
            self.assertTrue(headers["content-type"].startswith(kind), headers)
            self.assertIn(marker, body)
            self.assertIn("frame-ancestors 'none'", headers["content-security-policy"])
            self.assertEqual(headers["x-frame-options"], "DENY")


def exchange(server, data, limit=3):
    """Raw bytes to a new connection; what comes back until it closes."""
    connection = raw_connection(server)
    try:
        connection.sendall(data)
        return received(connection, limit=limit)
    finally:
        connection.close()


def fetch(path, headers=None):
    """(status, headers, body as bytes) of a GET."""
    connection = http.client.HTTPConnection("127.0.0.1", SERVER.port, timeout=5)
    try:
        connection.putrequest("GET", path, skip_host=True, skip_accept_encoding=True)
        for name, value in dict({"Host": SERVER.authority}, **(headers or {})).items():
            connection.putheader(name, value)
        connection.endheaders()
        response = connection.getresponse()
        return response.status, {k.lower(): v for k, v in response.getheaders()}, response.read()
    finally:
        connection.close()


class Framing(unittest.TestCase):
    PAGE = ["/", "/page.js", "/gamepad.js", "/page.css", "/favicon.ico"]

    def test_head_is_answered_as_get_without_the_body(self):
        for path in self.PAGE + ["/api/driver", "/api/keys", "/api/events", "/nope"]:
            status, headers, body = fetch(path) if path != "/api/events" else (200, {}, b"")
            # A HEAD, then a GET on the same connection: the GET's answer
            # follows the HEAD's header at once.
            answer = exchange(SERVER, (f"HEAD {path} HTTP/1.1\r\nHost: {SERVER.authority}\r\n\r\n"
                                       f"GET /api/keys HTTP/1.1\r\nHost: {SERVER.authority}\r\n"
                                       "Connection: close\r\n\r\n").encode())
            head, _, rest = answer.partition(b"\r\n\r\n")
            self.assertEqual(status_of(head), 200 if path != "/nope" else 404, path)
            if path == "/api/events":
                self.assertIn(b"text/event-stream", head)
                self.assertEqual(rest, b"", "a stream's HEAD ends its connection")
                continue
            self.assertIn(f"\r\nContent-Length: {len(body)}\r\n".encode(), head + b"\r\n", path)
            self.assertTrue(rest.startswith(b"HTTP/1.1 200 OK\r\n"), (path, rest[:40]))

    def test_one_empty_line_before_a_request_is_ignored(self):
        request = f"GET /api/keys HTTP/1.1\r\nHost: {SERVER.authority}\r\n\r\n".encode()
        self.assertEqual(status_of(exchange(SERVER, b"\r\n" + request)), 200)
        self.assertEqual(status_of(exchange(SERVER, b"\r\n\r\n" + request)), 400)
        # After a request, too (some clients end a body with one).
        twice = exchange(SERVER, request + b"\r\n" + request.replace(b"\r\n\r\n",
                                                                     b"\r\nConnection: close\r\n\r\n"))
        self.assertEqual(twice.count(b"HTTP/1.1 200 OK\r\n"), 2, twice[:300])

    def test_the_page_is_gzipped_for_a_client_that_takes_it(self):
        import gzip
        for path in self.PAGE:
            status, plain_headers, plain = fetch(path)
            self.assertEqual(status, 200, path)
            self.assertNotIn("content-encoding", plain_headers, path)
            self.assertEqual(plain_headers["vary"], "Accept-Encoding")
            for accepted in ["gzip", "deflate, gzip;q=0.5, br", "GZIP"]:
                status, headers, body = fetch(path, {"Accept-Encoding": accepted})
                self.assertEqual(status, 200, path)
                self.assertEqual(headers["content-encoding"], "gzip", (path, accepted))
                self.assertLess(len(body), len(plain), path)
                self.assertEqual(gzip.decompress(body), plain, path)
            for refused in ["gzip;q=0", "deflate", "identity"]:
                _, headers, body = fetch(path, {"Accept-Encoding": refused})
                self.assertEqual((headers.get("content-encoding"), body), (None, plain), refused)

    def test_the_icon(self):
        status, headers, body = fetch("/favicon.ico")
        self.assertEqual((status, headers["content-type"]), (200, "image/x-icon"))
        # An icon directory of one image.
        self.assertEqual(body[:6], bytes.fromhex("00 00 01 00 01 00"))


class Requests(unittest.TestCase):
    def setUp(self):
        drain()

    def test_execute_answers_the_driver_result(self):
        cases = [({"command": 102, "value": 3}, 0, "0A B6 40"),
                 ({"command": 103, "value": 5}, 0, "0A B9 3D"),
                 ({"command": 102, "value": 9}, -2, None),
                 ({"command": 5, "value": 0}, -1, None)]
        for body, result, frame in cases:
            status, _, answer = SERVER.post(EXECUTE, body)
            self.assertEqual((status, answer), (200, {"result": result}), body)
            if frame:
                self.assertEqual(EVENTS.next("frame")["hex"], frame)
        refusal = EVENTS.next("refusal")
        self.assertEqual({k: refusal[k] for k in ("address", "request", "result", "meaning")},
                         {"address": 10, "request": "exec 102 9", "result": -2,
                          "meaning": "preset out of range"})

    def test_event_presses_a_panel_button(self):
        status, _, answer = SERVER.post(EVENT, {"id": "NORTH", "action": "press"})
        self.assertEqual((status, answer), (200, {}))
        frame = EVENTS.next("frame")
        self.assertEqual((frame["hex"], frame["meaning"]), ("0A 84 72", "address 10  TILT_NORTH"))
        self.assertEqual(SERVER.post(EVENT, {"id": "NORTH", "action": "release"})[0], 200)

    def test_a_checkable_element_reports_its_state(self):
        SERVER.post(EVENT, {"id": "TOGGLE", "action": "press"})
        self.assertEqual(EVENTS.next("panel")["checked"], {"TOGGLE": True})
        SERVER.post(EVENT, {"id": "TOGGLE", "action": "release"})
        self.assertEqual(EVENTS.next("panel")["checked"], {"TOGGLE": False})


# (path, body, error): each is refused with 400 and sends nothing.
BAD_INPUT = [
    (MOVE, b'{"pan": 1, "tilt": 0,', "the body is not valid JSON"),
    (MOVE, b"", "the body is not valid JSON"),
    (MOVE, b"[1, 0, 0]", "the body is not a JSON object"),
    # After the value, white space only: the parser would end at a NUL.
    (EXECUTE, b'{"command":102,"value":3}\x00garbage', "the body is not valid JSON"),
    (EXECUTE, b'{"command":102,"value":3} x', "the body is not valid JSON"),
    (EXECUTE, b'{"command":102,"value":3}{}', "the body is not valid JSON"),
    (MOVE, {"pan": 1, "tilt": 0}, 'missing field "zoom"'),
    (MOVE, {"pan": 1.5, "tilt": 0, "zoom": 0}, '"pan" must be an integer'),
    (MOVE, {"pan": 1e3, "tilt": 0, "zoom": 0}, '"pan" must be an integer'),
    (MOVE, {"pan": "1", "tilt": 0, "zoom": 0}, '"pan" must be an integer'),
    (MOVE, {"pan": True, "tilt": 0, "zoom": 0}, '"pan" must be an integer'),
    (MOVE, {"pan": None, "tilt": 0, "zoom": 0}, '"pan" must be an integer'),
    (MOVE, {"pan": 0, "tilt": 2147483648, "zoom": 0}, '"tilt" is beyond 32 bits'),
    (MOVE, {"pan": 0, "tilt": 0, "zoom": -2147483649}, '"zoom" is beyond 32 bits'),
    (MOVE, b'{"pan": 99999999999999999999999, "tilt": 0, "zoom": 0}', '"pan" must be an integer'),
    (MOVE, {"pan": 1, "tilt": 0, "zoom": 0, "speed": 5}, "unknown field 'speed'"),
    (MOVE, {"pan": 1, "tilt": 0, "zoom": 0, "\u001b[2J": 5}, "unknown field '\\x1b[2J'"),
    (EXECUTE, {"command": 102}, 'missing field "value"'),
    (EXECUTE, b'{"command":104,"value":1,"command":19}', "field 'command' given twice"),
    (EXECUTE, b'{"command":102,"value":3,"value":3}', "field 'value' given twice"),
    (EXECUTE, {"command": 4294967398, "value": 3}, '"command" is beyond 32 bits'),
    (EVENT, {"id": "NORTH", "action": "click"}, '"action" must be "press" or "release"'),
    (EVENT, {"id": 7, "action": "press"}, '"id" must be a string'),
    (EVENT, {"id": "NORTH\u0000", "action": "press"}, "no panel element 'NORTH\\x00'"),
    (EVENT, {"id": "UP", "action": "press"}, "no panel element 'UP'"),
    (EVENT, {"id": "N" * 5000, "action": "press"}, "no panel element '" + "N" * 60 + "...'"),
    ("/api/domes/3/move", {"pan": 1, "tilt": 0, "zoom": 0},
     "dome 3 is not one of the domes offered"),
    ("/api/domes/256/move", {"pan": 1, "tilt": 0, "zoom": 0},
     "expected a dome address from 0 to 255, got '256'"),
    ("/api/domes/0x0A/move", {"pan": 1, "tilt": 0, "zoom": 0},
     "expected a dome address from 0 to 255, got '0x0A'"),
    ("/api/domes/-10/move", {"pan": 1, "tilt": 0, "zoom": 0},
     "expected a dome address from 0 to 255, got '-10'"),
    ("/api/domes/%0A10/move", {"pan": 1, "tilt": 0, "zoom": 0},
     "expected a dome address from 0 to 255, got '\\x0a10'"),
]

PRESET_3 = {"command": 102, "value": 3}


class Refusals(unittest.TestCase):
    def setUp(self):
        drain()

    def assert_nothing_sent(self):
        """Only the probe's frame comes: nothing before it went out."""
        self.assertEqual(SERVER.post(EXECUTE, PRESET_3)[0], 200)
        frame = EVENTS.next("frame")
        self.assertEqual(frame["hex"], "0A B6 40")
        self.assertIsNone(EVENTS.next("frame", limit=0.2))

    def test_bad_input_is_refused_whole(self):
        for path, body, error in BAD_INPUT:
            status, headers, answer = SERVER.post(path, body)
            self.assertEqual((status, answer), (400, {"error": error}), (path, body))
        self.assert_nothing_sent()

    def test_the_extremes_of_32_bits_are_taken(self):
        body = {"pan": -2147483648, "tilt": 2147483647, "zoom": 0}
        self.assertEqual(SERVER.post(MOVE, body)[:3:2], (200, {"held": True}))
        self.assertEqual(SERVER.post(MOVE, {"pan": 0, "tilt": 0, "zoom": 0})[:3:2],
                         (200, {"held": False}))

    def test_only_json_changes_anything(self):
        # A form or a text/plain body is what another site's page can send
        # without asking; neither is taken.
        for content_type in ["text/plain", "application/x-www-form-urlencoded", None,
                             "application/jsonx"]:
            status, _, answer = SERVER.request(
                "POST", EXECUTE, b'{"command":102,"value":3}', {"Content-Type": content_type})
            self.assertEqual(status, 415, content_type)
            self.assertIn("application/json", answer["error"])
        status, _, answer = SERVER.request("POST", EXECUTE, PRESET_3,
                                           {"Content-Type": "application/json; charset=utf-8"})
        self.assertEqual((status, answer), (200, {"result": 0}))
        self.assertEqual(EVENTS.next("frame")["hex"], "0A B6 40")
        self.assert_nothing_sent()

    def test_wrong_methods_and_unknown_paths(self):
        # Where GET is taken, so is HEAD (the server answers it as GET).
        for method, path, allowed in [("GET", MOVE, "POST"), ("PUT", EXECUTE, "POST"),
                                      ("POST", "/api/driver", "GET, HEAD"),
                                      ("DELETE", "/", "GET, HEAD"),
                                      ("POST", "/api/keys", "GET, HEAD"),
                                      ("POST", "/api/events", "GET, HEAD"),
                                      ("OPTIONS", MOVE, "POST")]:
            status, headers, answer = SERVER.request(method, path, b"{}" if method != "GET" else None)
            self.assertEqual(status, 405, (method, path))
            self.assertEqual(headers["allow"], allowed)
            self.assertIn("error", answer)
        for path in ["/nope", "/api/domes/10/fly", "/api/domes/10", "/api/driver/",
                     "/../../etc/passwd", "/index.html/..", "/page.js.map"]:
            status, _, answer = SERVER.request("GET", path)
            self.assertEqual((status, answer), (404, {"error": "no such path"}), path)
        self.assert_nothing_sent()

    def test_other_hosts_and_other_sites_are_refused(self):
        authority = SERVER.authority
        port = SERVER.port
        foreign = [
            {"Host": f"evil.example:{port}"},          # a DNS name rebound to 127.0.0.1
            {"Host": "evil.example"},
            {"Host": f"127.0.0.1:{port + 1}"},
            {"Host": None},
            {"Origin": "http://evil.example"},         # a page of another site
            {"Origin": "null"},                        # a sandboxed or file: page
            {"Origin": ""},
            {"Origin": f"https://{authority}"},
            {"Origin": f"http://127.0.0.1:{port + 1}"},
        ]
        for headers in foreign:
            for method, path, body in [("POST", MOVE, {"pan": -5000, "tilt": 0, "zoom": 0}),
                                       ("POST", EXECUTE, PRESET_3), ("GET", "/api/driver", None),
                                       ("GET", "/api/keys", None), ("GET", "/api/events", None), ("GET", "/", None)]:
                sent = dict(headers)
                host = sent.pop("Host", authority)
                status, _, answer = SERVER.request(method, path, body,
                                                   dict(sent, Host=host), host=False)
                self.assertEqual(status, 403, (headers, path))
                self.assertIn("error", answer)
        self.assert_nothing_sent()
        # The page's own requests: its origin, by address or as localhost.
        for headers in [{"Origin": f"http://{authority}"},
                        {"Host": f"localhost:{port}", "Origin": f"http://localhost:{port}"}]:
            host = headers.pop("Host", authority)
            status, _, _ = SERVER.request("POST", EXECUTE, PRESET_3, dict(headers, Host=host),
                                          host=False)
            self.assertEqual(status, 200, headers)
            self.assertEqual(EVENTS.next("frame")["hex"], "0A B6 40")

    def test_no_cross_origin_headers(self):
        for method, path in [("GET", "/"), ("GET", "/api/driver"), ("OPTIONS", MOVE),
                             ("POST", "/nope")]:
            _, headers, _ = SERVER.request(method, path, b"{}" if method != "GET" else None,
                                           {"Origin": f"http://{SERVER.authority}"})
            self.assertEqual([h for h in headers if h.startswith("access-control-")], [], path)


class Holding(unittest.TestCase):
    """Dome 2, so that the frames of the other tests do not meet these."""

    PATH = "/api/domes/2/move"
    WEST = {"pan": -5000, "tilt": 0, "zoom": 0}
    REST = {"pan": 0, "tilt": 0, "zoom": 0}

    def setUp(self):
        drain()

    def hold_events(self, limit=5):
        """Frames, trace lines and notes up to the PAN_STOP, which must come
        within limit seconds."""
        seen = []
        deadline = time.monotonic() + limit
        while (event := EVENTS.next(limit=deadline - time.monotonic())) is not None:
            if event["type"] in ("frame", "trace", "note"):
                seen.append(event)
            if event.get("hex") == "02 83 7B":
                return seen
        self.fail(f"no PAN_STOP within {limit} s: {[e.get('hex') for e in seen][-5:]}")

    def test_a_held_demand_repeats_and_ends_unrenewed(self):
        status, _, answer = SERVER.post(self.PATH, self.WEST)
        self.assertEqual((status, answer), (200, {"held": True}))
        seen = self.hold_events()
        frames = [e for e in seen if e["type"] == "frame"]
        hexes = [e["hex"] for e in frames]
        # At once, then every 100 ms, each with the driver's trace line, then
        # the stop 500 ms after the demand (it was never renewed).
        self.assertRegex(" ".join(hexes), r"^(02 86 78 )?02 C0 81 31 8C( 02 C0 81 31 8C){2,} 02 83 7B$")
        self.assertEqual([e["text"] for e in seen if e["type"] == "trace"],
                         ["Pan"] * (len(frames) - 1 - hexes.count("02 86 78")))
        self.assertTrue(all(e["source"] == "driver" for e in seen if e["type"] == "trace"))
        first = next(e for e in frames if e["hex"] == "02 C0 81 31 8C")
        # On a 100 ms rhythm: never more than one repeat in each 100 ms, even
        # after a late turn.
        repeats = [e["time"] for e in frames if e["hex"] == "02 C0 81 31 8C"]
        self.assertLessEqual(len(repeats), (repeats[-1] - repeats[0]) // 100 + 2, repeats)
        # 500 ms from the demand's arrival, which the first frame follows by
        # the time it takes to send (and times are whole ms).
        self.assertGreaterEqual(frames[-1]["time"] - first["time"], 480)
        self.assertLess(frames[-1]["time"] - first["time"], 1500)
        # Told when the stop is asked for, so before or after its frame.
        note = next((e for e in seen if e["type"] == "note"), None) or EVENTS.next("note", limit=2)
        self.assertIsNotNone(note, "no note of the missed renewal")
        self.assertEqual((note["address"], note["text"]), (2, "no renewal for 500 ms: move 0 0 0"))

    def test_renewals_keep_it_held(self):
        # Eight renewals 150 ms apart: held for over a second, then stopped
        # 500 ms after the last.
        for _ in range(8):
            renewed = time.monotonic()  # the server renews at or after this
            SERVER.post(self.PATH, self.WEST)
            time.sleep(0.15)
        seen = self.hold_events()
        arrived = time.monotonic()
        frames = [e for e in seen if e["type"] == "frame"]
        self.assertEqual(frames[-1]["hex"], "02 83 7B")
        self.assertEqual([e["hex"] for e in frames].count("02 83 7B"), 1)
        first = next(e for e in frames if e["hex"] == "02 C0 81 31 8C")
        self.assertGreaterEqual(frames[-1]["time"] - first["time"], 1500)
        self.assertGreaterEqual(arrived - renewed, 0.5)

    def test_a_focus_or_iris_drive_is_held_as_a_demand_is(self):
        # (command, start, stop, renewed): each renewal sends nothing; the
        # drive stops 500 ms after the last.
        for command, start, stop, renewals in [(19, "02 87 77", "02 89 75", 0),
                                               (20, "02 91 6D", "02 92 6C", 4)]:
            execute = "/api/domes/2/execute"
            status, _, answer = SERVER.post(execute, {"command": command, "value": 1})
            self.assertEqual((status, answer), (200, {"result": 0}))
            for _ in range(renewals):
                time.sleep(0.15)
                renewed = time.monotonic()
                SERVER.post(execute, {"command": command, "value": 1})
            frames = [EVENTS.next("frame", limit=3), EVENTS.next("frame", limit=3)]
            self.assertNotIn(None, frames, command)
            self.assertEqual([f["hex"] for f in frames], [start, stop], command)
            held = frames[1]["time"] - frames[0]["time"]
            self.assertGreaterEqual(held, 480 + renewals * 150, command)
            self.assertLess(held, 1500 + renewals * 150, command)
            if renewals:
                self.assertGreaterEqual(time.monotonic() - renewed, 0.45)

    def test_zero_ends_the_hold_at_once(self):
        SERVER.post(self.PATH, self.WEST)
        status, _, answer = SERVER.post(self.PATH, self.REST)
        self.assertEqual((status, answer), (200, {"held": False}))
        seen = self.hold_events(limit=1)
        self.assertEqual(seen[-1]["hex"], "02 83 7B")
        self.assertNotIn("note", [e["type"] for e in seen])
        self.assertIsNone(EVENTS.next("frame", limit=0.7))


class Ending(unittest.TestCase):
    def test_ctrl_c_ends_it_with_status_0_while_a_demand_is_held(self):
        server = serve_support.Server(command(), ["--address", "7"])
        status, _, answer = server.post("/api/domes/7/move", {"pan": 0, "tilt": 3000, "zoom": 0})
        self.assertEqual((status, answer), (200, {"held": True}))
        self.assertEqual(server.stop(), 0)


def serve_on_a_line(test, arguments=("--address", "10")):
    """serve with its frames to a pty, closed after the test; skipped under
    Wine, whose line is the Wine suite's."""
    if OPTIONS.emulator:
        test.skipTest("the line under Wine is the Wine suite's")
    line = serve_support.Line()
    test.addCleanup(line.close)
    return line, serve_support.Server(command(), ["--port", line.path, *arguments])


class OnALine(unittest.TestCase):
    def test_ctrl_c_stops_every_dome_it_moved_and_exits_0(self):
        if OPTIONS.emulator:
            self.skipTest("the line under Wine is the Wine suite's")
        line = serve_support.Line()
        try:
            server = serve_support.Server(command(), ["--port", line.path, "--address", "10"])
            server.post(MOVE, {"pan": -5000, "tilt": 0, "zoom": 0})
            server.post(EXECUTE, {"command": 19, "value": 1})
            before = line.read(0.3)
            status = server.stop()
            after = line.read(1.0)
        finally:
            line.close()
        self.assertEqual(status, 0)
        self.assertRegex(before, r"^0A 86 70 0A C0 81 31 84( 0A C0 81 31 84)* 0A 87 6F( 0A C0 81 31 84)*$")
        # Whatever was left moving: pan stopped, focus stopped.
        self.assertRegex(after, r"^(0A C0 81 31 84 )*0A 83 73 0A 89 6D$")

    def test_ctrl_c_and_letting_go_stop_a_panel_key_s_pan(self):
        line, server = serve_on_a_line(self)
        # After the demand's stop the driver holds pan at rest: it would
        # send nothing for the panel key's pan.
        server.post(MOVE, {"pan": -5000, "tilt": 0, "zoom": 0})
        server.post(MOVE, {"pan": 0, "tilt": 0, "zoom": 0})
        line.read(3, until="0A 83 73")
        server.post(EVENT, {"id": "WEST", "action": "press"})
        pressed = line.read(3, until="0A 81 75")
        server.post(EVENT, {"id": "WEST", "action": "release"})
        released = line.read(3, until="0A 83 73")
        server.post(EVENT, {"id": "EAST", "action": "press"})
        line.read(3, until="0A 82 74")
        status = server.stop()
        after = line.read(1.0)
        self.assertEqual((pressed, released), ("0A 81 75", "0A 83 73"))
        self.assertEqual(status, 0)
        self.assertEqual(after, "0A 83 73")

    def test_a_direction_key_held_down_is_renewed_by_its_press_and_stopped_without(self):
        line, server = serve_on_a_line(self)
        server.post(EVENT, {"id": "NORTH", "action": "press"})
        pressed = line.read(3, until="0A 84 72")
        # Pressed again within the bound: renewed, nothing sent.
        for _ in range(3):
            time.sleep(0.15)
            self.assertEqual(server.post(EVENT, {"id": "NORTH", "action": "press"})[0], 200)
        renewed = time.monotonic()
        renewals = line.read(0.3)
        # A page gone: no more presses, and the tilt is stopped.
        stopped = line.read(3, until="0A 86 70")
        held = time.monotonic() - renewed
        server.stop()
        self.assertEqual(pressed, "0A 84 72")
        self.assertEqual(renewals, "", "a renewal sends nothing")
        # Stopped through the driver, as a release is: move 0 0 0.
        self.assertEqual(stopped, "0A 83 73 0A 86 70")
        self.assertGreaterEqual(held, 0.45)
        self.assertLess(held, 1.5)

    def test_of_two_lines_each_dome_s_frames_go_to_its_own(self):
        if OPTIONS.emulator:
            self.skipTest("the line under Wine is the Wine suite's")
        first, second = serve_support.Line(), serve_support.Line()
        try:
            server = serve_support.Server(command(), ["--line", f"10={first.path}",
                                                      "--line", f"11-12={second.path}"])
            description = server.request("GET", "/api/driver")[2]
            server.post("/api/domes/11/move", {"pan": -5000, "tilt": 0, "zoom": 0})
            moved = second.read(1, until="0B C0 81 31 83")
            before = first.read(0.3)
            status = server.stop()
            stopped = second.read(0.5)
            after = first.read(0.3)
        finally:
            first.close()
            second.close()
        self.assertEqual((description["domes"], description["port"]), ([10, 11, 12], first.path))
        self.assertEqual(description["line_of"], {"10": 1, "11": 2, "12": 2})
        self.assertEqual(description["lines"], [
            {"line": 1, "port": first.path, "domes": [10], "state": "up", "reopening": False,
             "reason": None},
            {"line": 2, "port": second.path, "domes": [11, 12], "state": "up", "reopening": False,
             "reason": None}])
        self.assertEqual(moved, "0B 86 6F 0B C0 81 31 83")
        # Ctrl-C (or, on a slow machine, the hold's end before it) stops it
        # on its line; the other line never hears a frame.
        self.assertEqual(status, 0)
        self.assertRegex(stopped, r"^(0B C0 81 31 83 )*0B 83 72( 0B 86 6F)?$")
        self.assertEqual((before, after), ("", ""))


WEST_49 = {"pan": -5000, "tilt": 0, "zoom": 0}
EAST_49 = {"pan": 5000, "tilt": 0, "zoom": 0}
AT_REST = {"pan": 0, "tilt": 0, "zoom": 0}


def hand(words):
    return {"X-Domectl-Hand": words}


class OneHand(unittest.TestCase):
    """One hand on a dome at a time: who asks is X-Domectl-Hand (a page's
    token and its source), a script without it one hand of its own."""

    def test_another_hand_is_refused_until_the_first_lets_go_or_is_taken_over(self):
        line, server = serve_on_a_line(self)
        self.addCleanup(server.stop)
        keys, pad = hand("abc keys and buttons"), hand("abc gamepad 1")
        self.assertEqual(server.post(MOVE, WEST_49, **keys)[::2], (200, {"held": True}))
        self.assertIn("0A C0 81 31 84", line.read(3, until="0A C0 81 31 84"))
        for asker, by in [(pad, "keys and buttons"),
                          (hand("def keys and buttons"), "keys and buttons in another browser"),
                          ({}, "keys and buttons in another browser")]:
            for path, body in [(MOVE, EAST_49), (EXECUTE, PRESET_3), (EXECUTE, {"command": 19, "value": 1}),
                               (EVENT, {"id": "OK", "action": "press"})]:
                self.assertEqual(server.post(path, body, **asker)[::2],
                                 (409, {"error": f"dome 10 is steered by {by}"}), (asker, body))
        # A stop from a hand that has nothing going there stops nothing.
        self.assertEqual(server.post(MOVE, AT_REST, **pad)[::2], (200, {"held": False}))
        refused = line.read(0.3)
        self.assertRegex(refused, r"^(0A C0 81 31 84 ?)*$", "the holder's renewals only")
        # Let go of, the dome is the next hand's.
        server.post(MOVE, AT_REST, **keys)
        self.assertRegex(line.read(3, until="0A 83 73"), r"^(0A C0 81 31 84 )*0A 83 73$")
        self.assertEqual(server.post(MOVE, EAST_49, **pad)[::2], (200, {"held": True}))
        self.assertIn("0A C0 82 31 83", line.read(3, until="0A C0 82 31 83"))
        # Taken over: what the pad had going stops, and its renewal is refused.
        self.assertEqual(server.post("/api/domes/10/take", {}, **keys)[::2], (200, {}))
        self.assertRegex(line.read(3, until="0A 83 73"), r"^(0A C0 82 31 83 )*0A 83 73$")
        self.assertEqual(server.post(MOVE, EAST_49, **pad)[::2],
                         (409, {"error": "dome 10 is steered by keys and buttons"}))
        self.assertEqual(line.read(0.7), "")
        self.assertEqual(server.post("/api/domes/10/take", {"now": 1}, **keys)[::2],
                         (400, {"error": "unknown field 'now'"}))

    def test_a_mapping_is_read_as_interactive_reads_it(self):
        server = serve_support.Server(command(), ["--address", "10"])
        self.addCleanup(server.stop)
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                               "support", "mapping_cases.json"), encoding="utf-8") as cases_file:
            cases = json.load(cases_file)
        for case in cases["refused"]:
            self.assertEqual(server.post("/api/mapping/check", case["text"].encode())[::2],
                             (400, {"error": case["error"]}), case["text"])
        for case in cases["accepted"]:
            self.assertEqual(server.post("/api/mapping/check", case["text"].encode())[::2],
                             (200, {"mapping": case["mapping"]}))
        self.assertEqual(server.request("GET", "/api/mapping/check")[0], 405)


def pipelined(server, requests):
    """(status, headers, answer) of each (path, body) POST, all sent in one
    write on one connection."""
    data = b""
    for path, body in requests:
        payload = json.dumps(body).encode()
        data += (f"POST {path} HTTP/1.1\r\nHost: {server.authority}\r\n"
                 f"Content-Type: application/json\r\nContent-Length: {len(payload)}\r\n\r\n"
                 ).encode() + payload
    connection = raw_connection(server)
    answers = []
    pending = b""
    try:
        connection.sendall(data)
        while len(answers) < len(requests):
            while b"\r\n\r\n" not in pending:
                chunk = connection.recv(65536)
                if not chunk:
                    raise AssertionError(f"closed after {len(answers)} answers: {pending!r}")
                pending += chunk
            head, pending = pending.split(b"\r\n\r\n", 1)
            lines = head.decode().split("\r\n")
            headers = {name.lower(): value.strip()
                       for name, _, value in (line.partition(":") for line in lines[1:])}
            length = int(headers["content-length"])
            while len(pending) < length:
                pending += connection.recv(65536)
            answers.append((int(lines[0].split()[1]), headers, json.loads(pending[:length])))
            pending = pending[length:]
    finally:
        connection.close()
    return answers


class ABusyLine(unittest.TestCase):
    def test_past_a_second_of_frames_all_but_stops_are_refused_with_503(self):
        line, server = serve_on_a_line(self)
        west = {"pan": -5000, "tilt": 0, "zoom": 0}
        server.post(MOVE, west)
        # 3 bytes each, 160 a second at 4800 baud: far faster than that. The
        # pan renewed meanwhile (a renewal sends nothing, so it passes), so
        # that it is still held when its stop is asked for.
        replies = []
        renewals = []
        renewed = time.monotonic()
        for _ in range(399):
            replies.append(server.post(EXECUTE, {"command": 102, "value": 1}))
            if time.monotonic() - renewed > 0.15:
                renewals.append(server.post(MOVE, west)[::2])
                renewed = time.monotonic()
        # A stop is never refused. The last preset, a renewal and the stop in
        # one write: the stop comes a moment after the preset found the line
        # busy or made it so, never in a lull between frames.
        last, renewal, stop = pipelined(server, [(EXECUTE, {"command": 102, "value": 1}),
                                                 (MOVE, west),
                                                 (MOVE, {"pan": 0, "tilt": 0, "zoom": 0})])
        replies.append(last)
        renewals.append(renewal[::2])
        refused = [(status, headers.get("retry-after"), answer)
                   for status, headers, answer in replies if status != 200]
        status = server.stop()
        # serve has drained the line before it exits.
        carried = line.read(0.5)
        self.assertEqual(status, 0)
        self.assertTrue(refused, "400 presets at once and none refused")
        self.assertEqual(refused[0], (503, "1", {"error": "the line is busy: more than a second "
                                                          "of frames waits for it"}))
        self.assertEqual({r[0] for r in refused}, {503})
        self.assertEqual(renewals, [(200, {"held": True})] * len(renewals))
        self.assertEqual(stop[:1] + (stop[2],), (200, {"held": False}))
        # Every accepted preset reached the line; the pan's stop (asked for,
        # or at the end of the hold) overtook those still waiting.
        self.assertEqual(carried.count("0A B4 42"), 400 - len(refused), carried[-60:])
        self.assertEqual(carried.count("0A 83 73"), 1, carried)
        self.assertIn("0A 83 73 0A B4 42", carried)


FLOOD_LIMIT = 8 << 20


def flood(server, head, filler):
    """Sends head, then filler again and again until the server answers or
    FLOOD_LIMIT bytes have gone; (the answer, the bytes sent)."""
    connection = raw_connection(server)
    try:
        connection.sendall(head)
        sent = len(head)
        while sent < FLOOD_LIMIT and not select.select([connection], [], [], 0)[0]:
            try:
                connection.sendall(filler)
            except OSError:  # closed after its answer
                break
            sent += len(filler)
        return received(connection, limit=3), sent
    finally:
        connection.close()


def rss_kib(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise AssertionError(f"no {field} in /proc/{pid}/status")


def floods(authority):
    """(what, header, what follows again and again, the status expected)."""
    post = (f"POST {EXECUTE} HTTP/1.1\r\nHost: {authority}\r\n"
            "Content-Type: application/json\r\n").encode()
    chunk = b"10000\r\n" + b"x" * 0x10000 + b"\r\n"
    line = b"a" * 65536
    return [
        ("a chunked body", post + b"Transfer-Encoding: chunked\r\n\r\n", chunk, 413),
        ("a chunked body to a foreign Host",
         post.replace(authority.encode(), b"evil.example") + b"Transfer-Encoding: chunked\r\n\r\n",
         chunk, 403),
        ("a body with no length", post + b"\r\n", line, 411),
        ("a body longer than its limit", post + b"Content-Length: 100000000\r\n\r\n", line, 413),
        ("a request line with no end", b"GET /", line, 414),
        ("a header line with no end",
         f"GET /api/driver HTTP/1.1\r\nHost: {authority}\r\nX-Long: ".encode(), line, 431),
        ("a million headers", f"GET /api/driver HTTP/1.1\r\nHost: {authority}\r\n".encode(),
         b"X: 1\r\n" * 10000, 431),
    ]


class Bounds(unittest.TestCase):
    """What one client sends cannot make serve grow."""

    def setUp(self):
        self.server = serve_support.Server(command(), [])

    def tearDown(self):
        self.server.stop()

    def test_each_bound_is_refused_as_soon_as_it_is_passed(self):
        for what, head, filler, status in floods(self.server.authority):
            answer, sent = flood(self.server, head, filler)
            self.assertEqual(status_of(answer), status, (what, sent, answer[:200]))
            self.assertLess(sent, FLOOD_LIMIT, what)
            self.assertIn(b'{"error":', answer, what)
        # and the server goes on answering
        self.assertEqual(self.server.request("GET", "/api/driver")[0], 200)

    def test_floods_at_once_leave_it_small(self):
        if OPTIONS.emulator or OPTIONS.sanitized:
            self.skipTest("the resident size of a native, unsanitised build")
        cases = floods(self.server.authority) * 2
        answers = [None] * len(cases)

        def run(index, head, filler):
            answers[index] = flood(self.server, head, filler)[0]

        threads = [threading.Thread(target=run, args=(index, head, filler))
                   for index, (_, head, filler, _) in enumerate(cases)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(30)
        self.assertEqual([status_of(answer or b"") for answer in answers],
                         [status for _, _, _, status in cases])
        peak = rss_kib(self.server.process.pid, "VmHWM")
        self.assertLess(peak, 32 * 1024, f"peak resident size {peak} KiB")


class Clients(unittest.TestCase):
    """Slow, idle and many clients."""

    def setUp(self):
        self.server = serve_support.Server(command(), [])

    def tearDown(self):
        self.server.stop()

    def test_a_client_that_waits_to_send_its_body_is_told_to_go_on(self):
        # curl sends Expect: 100-continue past 1 KiB and waits a second for it.
        body = json.dumps({"command": 102, "value": 1}).encode()
        connection = raw_connection(self.server)
        try:
            connection.sendall(
                f"POST /api/domes/1/execute HTTP/1.1\r\nHost: {self.server.authority}\r\n"
                f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n"
                "Expect: 100-continue\r\n\r\n".encode())
            interim = b""
            deadline = time.monotonic() + 0.5
            while b"\r\n\r\n" not in interim and time.monotonic() < deadline:
                if select.select([connection], [], [], 0.05)[0]:
                    interim += connection.recv(4096)
            connection.sendall(body)
            answer = received(connection, limit=1)
        finally:
            connection.close()
        self.assertEqual(interim, b"HTTP/1.1 100 Continue\r\n\r\n")
        self.assertEqual(status_of(answer), 200, answer)
        self.assertIn(b'{"result":0}', answer)

    def test_a_request_has_one_deadline_however_slowly_it_comes(self):
        connection = raw_connection(self.server)
        started = time.monotonic()
        seen = b""
        try:
            connection.sendall(f"GET /api/driver HTTP/1.1\r\nHost: {self.server.authority}\r\n"
                               "X-Slow: ".encode())
            # A byte every quarter second, for up to 10 s.
            while time.monotonic() - started < 10:
                try:
                    connection.sendall(b"x")
                except OSError:
                    break
                seen = received(connection, limit=0.25)
                if seen or select.select([connection], [], [], 0)[0]:
                    break
        finally:
            connection.close()
        elapsed = time.monotonic() - started
        self.assertLess(elapsed, 8, f"still open after {elapsed:.1f} s, answered {seen!r}")
        self.assertGreater(elapsed, 4, f"closed after {elapsed:.1f} s, answered {seen!r}")

    def test_idle_and_slow_clients_leave_room_for_requests(self):
        idle = [raw_connection(self.server) for _ in range(300)]
        try:
            for index, connection in enumerate(idle):
                if index % 2:
                    connection.sendall(b"POST /api/domes/1/move HTTP/1.1\r\n")
            connection = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=3)
            connection.request("POST", "/api/domes/1/execute", json.dumps(PRESET_3),
                               {"Host": self.server.authority,
                                "Content-Type": "application/json"})
            response = connection.getresponse()
            self.assertEqual((response.status, json.loads(response.read())), (200, {"result": 0}))
            connection.close()
        finally:
            for connection in idle:
                connection.close()

    def test_one_connection_serves_many_requests(self):
        connection = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=5)
        try:
            statuses = []
            for _ in range(150):
                connection.request("GET", "/api/driver", headers={"Host": self.server.authority})
                response = connection.getresponse()
                response.read()
                statuses.append((response.status, response.will_close))
                if len(statuses) == 1:
                    first = connection.sock
                self.assertIs(connection.sock, first, f"reconnected after {len(statuses)}")
            self.assertEqual(statuses, [(200, False)] * 150)
        finally:
            connection.close()

    def test_a_listen_backlog_of_at_least_64(self):
        # ss names a listening socket's backlog as its Send-Q.
        listing = subprocess.run(["ss", "-Hltn", f"sport = :{self.server.port}"],
                                 capture_output=True, text=True, timeout=10).stdout
        fields = listing.split()
        self.assertEqual(fields[:1], ["LISTEN"], listing)
        self.assertGreaterEqual(int(fields[2]), 64, listing)


def open_stream(server):
    connection = raw_connection(server)
    connection.sendall(f"GET /api/events HTTP/1.1\r\nHost: {server.authority}\r\n\r\n".encode())
    return connection


def head_of(connection, limit=5):
    """The status of what the server answers first."""
    data = b""
    deadline = time.monotonic() + limit
    while b"\r\n\r\n" not in data and time.monotonic() < deadline:
        if select.select([connection], [], [], 0.05)[0]:
            chunk = connection.recv(4096)
            if not chunk:
                break
            data += chunk
    return status_of(data)


class Streams(unittest.TestCase):
    STREAMS = 8

    def setUp(self):
        self.server = serve_support.Server(command(), [])

    def tearDown(self):
        self.server.stop()

    def test_streams_take_no_workers_and_are_limited(self):
        streams = [open_stream(self.server) for _ in range(self.STREAMS)]
        try:
            self.assertEqual([head_of(stream) for stream in streams], [200] * self.STREAMS)
            status, _, answer = self.server.request("GET", "/api/events")
            self.assertEqual(status, 503, answer)
            self.assertIn("8 event streams", answer["error"])
            for _ in range(40):
                self.assertEqual(self.server.post("/api/domes/1/execute", PRESET_3)[0], 200)
            streams.pop().close()
            # Its place is free once the server notices it gone.
            deadline = time.monotonic() + 5
            seen = []
            while time.monotonic() < deadline:
                stream = open_stream(self.server)
                seen.append(head_of(stream))
                if seen[-1] == 200:
                    streams.append(stream)
                    break
                stream.close()
                time.sleep(0.2)
            self.assertEqual(seen[-1], 200, seen)
        finally:
            for stream in streams:
                stream.close()

    def test_a_reader_that_does_not_read_is_dropped(self):
        stream = raw_connection(self.server, receive_buffer=4096)
        try:
            stream.sendall(f"GET /api/events HTTP/1.1\r\nHost: {self.server.authority}\r\n\r\n"
                           .encode())
            connection = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=5)
            for _ in range(4000):
                connection.request("POST", "/api/domes/1/execute", json.dumps(PRESET_3),
                                   {"Host": self.server.authority,
                                    "Content-Type": "application/json"})
                response = connection.getresponse()
                response.read()
                self.assertEqual(response.status, 200)
            connection.close()
            # What was sent before it was dropped, then the end.
            data = b""
            deadline = time.monotonic() + 5
            ended = False
            while not ended and time.monotonic() < deadline:
                if select.select([stream], [], [], 0.05)[0]:
                    try:
                        chunk = stream.recv(65536)
                    except ConnectionResetError:
                        chunk = b""
                    ended = not chunk
                    data += chunk
            self.assertTrue(ended, f"still streaming after {len(data)} bytes: {data[-200:]!r}")
            self.assertLess(data.count(b'"type":"frame"'), 4000)
        finally:
            stream.close()


class OnePort(unittest.TestCase):
    def test_a_second_server_on_the_same_address_is_refused(self):
        first = serve_support.Server(command(), [])
        try:
            for listen in [first.authority, f"0.0.0.0:{first.port}"]:
                second = subprocess.run(command() + ["serve", "--listen", listen],
                                        stdin=subprocess.DEVNULL, capture_output=True,
                                        timeout=60)
                # Windows' standard error ends its lines with CR LF.
                said = second.stderr.decode().replace("\r\n", "\n")
                self.assertEqual((second.returncode, said),
                                 (1, f"domectl: cannot listen on {listen}: in use\n"))
            self.assertEqual(first.request("GET", "/api/driver")[0], 200)
        finally:
            first.stop()


class EveryAddress(unittest.TestCase):
    """--listen 0.0.0.0:P and [::]:P: this machine by any of its names."""

    def serve(self, listen):
        process = subprocess.Popen(command() + ["serve", "--listen", listen],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        self.addCleanup(process.stderr.close)
        self.addCleanup(process.stdout.close)
        self.addCleanup(process.wait)
        self.addCleanup(process.send_signal, signal.SIGINT)
        ready = select.select([process.stdout], [], [], 10)[0]
        self.assertTrue(ready, "serve said nothing within 10 s")
        return process.stdout.readline().decode().rstrip("\r\n")

    def status(self, address, port, host):
        family = socket.AF_INET6 if ":" in address else socket.AF_INET
        connection = socket.socket(family)
        connection.settimeout(3)
        try:
            connection.connect((address, port))
            connection.sendall(f"GET /api/driver HTTP/1.1\r\nHost: {host}\r\n"
                               "Connection: close\r\n\r\n".encode())
            return status_of(received(connection, limit=3))
        finally:
            connection.close()

    def test_the_urls_printed_are_taken_and_no_other_host(self):
        if OPTIONS.emulator:
            self.skipTest("the interfaces under Wine are the Wine suite's")
        for wildcard in ["0.0.0.0", "[::]"]:
            if wildcard == "[::]" and not socket.has_ipv6:
                continue
            port = serve_support.free_port()
            said = self.serve(f"{wildcard}:{port}")
            urls = re.findall(r"http://(\S+?)/", said)
            # Loopback first: the one a browser on this machine opens.
            self.assertTrue(said.startswith(f"serving http://127.0.0.1:{port}/"), said)
            self.assertNotIn("0.0.0.0", said)
            self.assertNotIn("[::]", said)
            if wildcard == "[::]":
                self.assertIn(f"[::1]:{port}", urls, said)
            for authority in urls:
                address = authority.rsplit(":", 1)[0].strip("[]")
                self.assertEqual(self.status(address, port, authority), 200, (wildcard, authority))
            self.assertEqual(self.status("127.0.0.1", port, f"localhost:{port}"), 200)
            for foreign in [f"evil.example:{port}", f"203.0.113.7:{port}", "127.0.0.1",
                            f"127.0.0.1:{port + 1}"]:
                self.assertEqual(self.status("127.0.0.1", port, foreign), 403, (wildcard, foreign))


class Signals(unittest.TestCase):
    def test_each_signal_stops_the_line_and_ends_it_whatever_clients_do(self):
        if OPTIONS.emulator:
            self.skipTest("the line under Wine is the Wine suite's")
        for sig in [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]:
            with self.subTest(sig=sig.name):
                self.stop_with_slow_clients(sig)

    def stop_with_slow_clients(self, sig):
        line = serve_support.Line()
        slow = []
        done = threading.Event()

        def dribble():
            while not done.wait(0.2):
                for connection in slow:
                    try:
                        connection.sendall(b"x")
                    except OSError:
                        pass

        dribbler = threading.Thread(target=dribble)
        try:
            server = serve_support.Server(command(), ["--port", line.path, "--address", "10"])
            for _ in range(40):
                connection = raw_connection(server)
                connection.sendall(f"POST {MOVE} HTTP/1.1\r\nHost: {server.authority}\r\n"
                                   "X-Slow: ".encode())
                slow.append(connection)
            dribbler.start()
            self.assertEqual(server.post(EXECUTE, {"command": 19, "value": 1})[0], 200)
            before = line.read(0.3)
            server.process.send_signal(sig)
            signalled = time.monotonic()
            try:
                status = server.process.wait(5)
            except subprocess.TimeoutExpired:
                status = None
            ended = time.monotonic() - signalled
            after = line.read(0.3)
            server.stop()
        finally:
            done.set()
            if dribbler.is_alive():
                dribbler.join()
            for connection in slow:
                connection.close()
            line.close()
        self.assertEqual(before, "0A 87 6F")
        self.assertEqual((status, after), (0, "0A 89 6D"))
        self.assertLess(ended, 1.0, f"{sig.name}: ended {ended:.2f} s after the signal")


class AHungUpLine(unittest.TestCase):
    def test_the_line_is_named_down_and_what_would_send_is_refused(self):
        if OPTIONS.emulator:
            self.skipTest("the line under Wine is the Wine suite's")
        line = serve_support.Line()
        server = serve_support.Server(command(), ["--port", line.path, "--address", "10"])
        events = serve_support.Events(server)
        try:
            self.assertEqual(server.request("GET", "/api/driver")[2]["line_state"], "up")
            self.assertEqual(server.post(EXECUTE, PRESET_3)[:3:2], (200, {"result": 0}))
            self.assertEqual(line.read(2, until="0A B6 40"), "0A B6 40")
            os.close(line.master)  # the far end hangs up
            replies = []
            deadline = time.monotonic() + serve_support.LIMIT
            while time.monotonic() < deadline and (not replies or replies[-1][0] != 503):
                status, _, answer = server.post(EXECUTE, PRESET_3)
                replies.append((status, answer))
                time.sleep(0.1)
            self.assertEqual(replies[-1], (503, {"error": "the line is down: nothing can be "
                                                          "sent until it is back"}), replies)
            self.assertEqual(server.request("GET", "/api/driver")[2]["line_state"], "down")
            down = events.next("line")
            self.assertEqual(down["state"], "down")
            self.assertIn(line.path, down["reason"])
        finally:
            events.close()
            status = server.stop()
            os.close(line.slave)
        self.assertEqual(status, 0)

    def test_of_two_lines_the_one_hung_up_is_named_and_the_other_keeps_working(self):
        if OPTIONS.emulator:
            self.skipTest("the line under Wine is the Wine suite's")
        first, second = serve_support.Line(), serve_support.Line()
        server = serve_support.Server(command(), ["--line", f"10={first.path}",
                                                  "--line", f"11={second.path}"])
        events = serve_support.Events(server)
        lines = lambda: server.request("GET", "/api/driver")[2]["lines"]
        try:
            os.close(second.master)  # line 2's far end hangs up
            # Nothing is sent on it: its writer's look at the line finds it.
            deadline = time.monotonic() + serve_support.LIMIT
            while lines()[1]["state"] != "down" and time.monotonic() < deadline:
                time.sleep(0.05)
            after = lines()
            overall = server.request("GET", "/api/driver")[2]["line_state"]
            down = events.next("line")
            refused = server.post("/api/domes/11/execute", PRESET_3)
            taken = server.post(EXECUTE, PRESET_3)
            sent = first.read(2, until="0A B6 40")
        finally:
            events.close()
            status = server.stop()
            os.close(second.slave)
            first.close()
        self.assertEqual(after[0], {"line": 1, "port": first.path, "domes": [10], "state": "up",
                                    "reopening": False, "reason": None})
        self.assertEqual({key: after[1][key] for key in ["line", "state", "reopening"]},
                         {"line": 2, "state": "down", "reopening": True})
        self.assertIn(second.path, after[1]["reason"])
        self.assertEqual(overall, "down")
        self.assertEqual({key: down[key] for key in ["line", "state", "reopening"]},
                         {"line": 2, "state": "down", "reopening": True})
        self.assertEqual(refused[::2], (503, {"error": "the line is down: nothing can be sent "
                                                        "until it is back"}))
        self.assertEqual((taken[::2], sent), ((200, {"result": 0}), "0A B6 40"))
        self.assertEqual(status, 0)

    def test_a_dome_moving_when_the_line_hangs_up_is_named_at_the_end(self):
        if OPTIONS.emulator:
            self.skipTest("the line under Wine is the Wine suite's")
        line = serve_support.Line()
        server = serve_support.Server(command(), ["--port", line.path, "--address", "10"])
        try:
            self.assertEqual(server.post(MOVE, {"pan": -5000, "tilt": 0, "zoom": 0})[0], 200)
            self.assertRegex(line.read(2, until="0A C0 81 31 84"), "0A C0 81 31 84")
            os.close(line.master)  # the far end hangs up under the pan
            deadline = time.monotonic() + serve_support.LIMIT
            while (time.monotonic() < deadline and
                   server.request("GET", "/api/driver")[2]["line_state"] != "down"):
                time.sleep(0.05)
        finally:
            server.process.send_signal(signal.SIGINT)
            status = server.process.wait(serve_support.LIMIT)
            said = server.process.stderr.read().decode()
            server.process.stdout.close()
            server.process.stderr.close()
            os.close(line.slave)
        self.assertEqual(status, 1, said)
        self.assertIn("domectl: dome 10 may still be moving (pan): its stop could not be sent\n",
                      said)



class ALostLine(unittest.TestCase):
    """serve on a device server's raw TCP port (ser2net bridging to a pty)
    that goes away and comes back."""

    SER2NET = "/usr/sbin/ser2net"

    def bridge(self, directory, device, port):
        config = os.path.join(directory, "ser2net.yaml")
        with open(config, "w") as file:
            file.write(f"connection: &raw\n  accepter: tcp,127.0.0.1,{port}\n"
                       f"  connector: serialdev,{device},4800n81,local\n"
                       f"  options:\n    kickolduser: true\n")
        process = subprocess.Popen([self.SER2NET, "-n", "-c", config, "-P",
                                    os.path.join(directory, "pid")],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            with socket.socket() as probe:
                if probe.connect_ex(("127.0.0.1", port)) == 0:
                    return process
            time.sleep(0.05)
        process.kill()
        self.fail(f"ser2net did not listen on {port} within 5 s")

    def line_state(self, server):
        return server.request("GET", "/api/driver")[2].get("line_state")

    def test_it_is_opened_again_and_what_moved_before_the_loss_is_stopped(self):
        if OPTIONS.emulator:
            self.skipTest("the line under Wine is the Wine suite's")
        self.assertTrue(os.access(self.SER2NET, os.X_OK), "ser2net is a test need")
        line = serve_support.Line()
        port = serve_support.free_port()
        with tempfile.TemporaryDirectory(prefix="domectl-") as directory:
            bridge = self.bridge(directory, line.path, port)
            try:
                server = serve_support.Server(command(), ["--port", f"tcp://127.0.0.1:{port}",
                                                          "--address", "10"])
                for _ in range(3):  # renewed, so it moves through the loss
                    server.post(MOVE, {"pan": -5000, "tilt": 0, "zoom": 0})
                    time.sleep(0.1)
                started = line.read(3, until="0A C0 81 31 84")
                bridge.kill()
                bridge.wait()
                # Its repeats find the connection gone.
                deadline = time.monotonic() + 5
                while self.line_state(server) != "down" and time.monotonic() < deadline:
                    server.post(MOVE, {"pan": -5000, "tilt": 0, "zoom": 0})
                    time.sleep(0.1)
                down = self.line_state(server)
                refused = server.post(EXECUTE, {"command": 102, "value": 1})[0]
                bridge = self.bridge(directory, line.path, port)
                stopped = line.read(8, until="0A 83 73")
                deadline = time.monotonic() + 5
                while self.line_state(server) != "up" and time.monotonic() < deadline:
                    time.sleep(0.05)
                up = self.line_state(server)
                status = server.stop()
            finally:
                bridge.kill()
                bridge.wait()
                line.close()
        self.assertIn("0A C0 81 31 84", started)
        self.assertEqual((down, refused), ("down", 503))
        self.assertTrue(stopped.endswith("0A 83 73"), stopped)
        self.assertEqual((up, status), ("up", 0))

def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--domectl", required=True)
    parser.add_argument("--driver", help="the library to load; by default the one beside PROGRAM")
    parser.add_argument("--sanitized", action="store_true",
                        help="PROGRAM is built with sanitisers: its memory is not its own")
    parser.add_argument("emulator", nargs="*")
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
