#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""How `domectl serve` meets a line that fails and comes back, with the real
parts: a socat pseudo-terminal pair killed and started again on the same
links, ser2net killed mid-pan, a server that accepts and closes, and ser2net
behind a partition (an nftables table inside a network namespace this test
makes and removes, root only).

    line_faults_test.py --domectl PROGRAM --driver LIBRARY

Dome 1 pans west at speed 49 (01 C0 81 31 8D, repeated while held); its
stop is 01 83 7C. After each loss the first frame that reaches the dome is
that stop: nothing stale, nothing before it.
"""

import argparse
import ctypes
import fcntl
import os
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty
import unittest

import serve_support

OPTIONS = None
SER2NET = "/usr/sbin/ser2net"
SOCAT = "/usr/bin/socat"

MOVE = "/api/domes/1/move"
WEST = {"pan": -5000, "tilt": 0, "zoom": 0}
PAN_WEST = "01 C0 81 31 8D"
PAN_STOP = "01 83 7C"


def command():
    return [OPTIONS.domectl, "--library", OPTIONS.driver]


def line_state(server):
    return server.request("GET", "/api/driver")[2].get("line_state")


def wait_for_state(server, wanted, limit, renew=False):
    """Seconds until /api/driver says wanted (polled every 50 ms), or None."""
    started = time.monotonic()
    while time.monotonic() - started < limit:
        if line_state(server) == wanted:
            return time.monotonic() - started
        if renew:
            server.post(MOVE, WEST)
        time.sleep(0.05)
    return None


class Device:
    """The dome's end of a line: socat's other link opened by path, or the
    master of the test's own pair: what reaches it, as hex."""

    def __init__(self, path=None, fd=None):
        self.owned = fd is None
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK) if fd is None else fd
        tty.setraw(self.fd)
        self.data = b""

    def read(self, seconds, until=None):
        """What arrives within seconds (or until a regex over the hex of
        everything read so far matches), added to everything read before."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if until is not None and re.search(until, self.hex()):
                break
            ready, _, _ = select.select([self.fd], [], [], 0.02)
            if ready:
                try:
                    self.data += os.read(self.fd, 4096)
                except OSError:  # hung up
                    break
        return self.hex()

    def hex(self):
        return self.data.hex(" ").upper()

    def close(self):
        if self.owned:
            os.close(self.fd)


class Ser2net:
    """ser2net bridging raw TCP and RFC 2217 to a device, each connection
    with kickolduser as docs/network-lines.md gives it."""

    def __init__(self, directory, device, raw, rfc2217, host="127.0.0.1"):
        self.raw, self.rfc2217, self.host = raw, rfc2217, host
        config = os.path.join(directory, "ser2net.yaml")
        with open(config, "w") as file:
            for name, port, accepter in [("raw", raw, "tcp"),
                                         ("rfc2217", rfc2217, "telnet(rfc2217),tcp")]:
                file.write(f"connection: &{name}\n"
                           f"  accepter: {accepter},{host},{port}\n"
                           f"  connector: serialdev,{device},4800n81,local\n"
                           f"  options:\n    kickolduser: true\n")
        self.log = open(os.path.join(directory, "ser2net.log"), "w+")
        self.process = subprocess.Popen([SER2NET, "-n", "-c", config, "-P",
                                         os.path.join(directory, "ser2net.pid")],
                                        stdout=self.log, stderr=self.log)
        deadline = time.monotonic() + 5
        while not (self.listening(raw) and self.listening(rfc2217)):
            if time.monotonic() > deadline or self.process.poll() is not None:
                self.kill()
                self.log.seek(0)
                raise AssertionError(f"ser2net did not listen within 5 s: {self.log.read()}")
            time.sleep(0.02)

    @staticmethod
    def listening(port):
        """From the kernel's table, so that no probe opens the device."""
        wanted = f":{port:04X} "
        with open("/proc/net/tcp") as table:
            return any(wanted in line and line.split()[3] == "0A" for line in table)

    def url(self, kind):
        return f"tcp://{self.host}:{self.raw}" if kind == "raw" else \
            f"rfc2217://{self.host}:{self.rfc2217}"

    def kill(self):
        self.process.kill()
        self.process.wait()
        self.log.close()


class BridgedLine:
    """The test's pseudo-terminal pair, its master read as the dome's end,
    behind ser2net on two free ports (raw and RFC 2217), its files in
    directory; ser2net, the device and the pair are ended on leaving."""

    def __init__(self, directory):
        self.directory = directory
        self.line = serve_support.Line()
        self.raw, self.rfc2217 = serve_support.free_port(), serve_support.free_port()
        self.device = Device(fd=self.line.master)
        try:
            self.bridge = Ser2net(directory, self.line.path, self.raw, self.rfc2217)
        except BaseException:
            self.line.close()
            raise

    def restart(self):
        """ser2net started again on the same ports, as a device server comes back."""
        self.bridge = Ser2net(self.directory, self.line.path, self.raw, self.rfc2217)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.bridge.kill()
        self.device.close()
        self.line.close()


def held_west(server, device):
    """Dome 1 held panning west, renewed until its frames reach the device."""
    status, _, answer = server.post(MOVE, WEST)
    assert (status, answer) == (200, {"held": True}), (status, answer)
    return device.read(3, until=PAN_WEST)


class APseudoTerminalPair(unittest.TestCase):
    """The README's line without hardware: socat's pseudo-terminal, killed
    (an adapter pulled out) and started again on the same link (plugged
    back). Its far side is the test's own pair, which stays, as the dome
    does: socat carries the bytes between the two."""

    @staticmethod
    def end(pair, host):
        """socat ended as Ctrl-C ends it: its link goes with it, as udev's
        /dev/serial/by-id link goes with a pulled adapter. (A link left
        behind would name a pseudo-terminal number that any program on the
        machine may be given next.)"""
        pair.terminate()
        pair.wait()
        if os.path.lexists(host):
            os.unlink(host)

    def socat(self, directory, dome):
        host = os.path.join(directory, "host")
        process = subprocess.Popen([SOCAT, f"pty,raw,echo=0,link={host}",
                                    f"{dome},raw,echo=0"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 5
        while not os.path.exists(host):
            self.assertLess(time.monotonic(), deadline, "socat made no link within 5 s")
            time.sleep(0.02)
        return process, host

    def test_serve_opens_it_again_by_its_link_and_the_owed_stop_comes_first(self):
        self.assertTrue(os.access(SOCAT, os.X_OK), "socat is a test need")
        line = serve_support.Line()
        device = Device(fd=line.master)
        with tempfile.TemporaryDirectory(prefix="domectl-") as directory:
            pair, host = self.socat(directory, line.path)
            server = serve_support.Server(command(), ["--port", host, "--address", "1"])
            try:
                started = held_west(server, device)
                self.end(pair, host)
                # Its repeats, or check(), meet the hung-up line.
                down = wait_for_state(server, "down", 2)
                # The hold ends unrenewed meanwhile: its stop is owed.
                time.sleep(0.7)
                seen = device.read(0.1)
                pair, host = self.socat(directory, line.path)
                up = wait_for_state(server, "up", 8)
                after = device.read(2, until=PAN_STOP)[len(seen):].strip()
            finally:
                status = server.stop()
                self.end(pair, host)
                line.close()
        self.assertIn(PAN_WEST, started)
        self.assertIsNotNone(down, "the line never showed down")
        self.assertIsNotNone(up, "the line was never opened again")
        self.assertTrue(after.startswith(PAN_STOP), after)
        self.assertNotIn(PAN_WEST, after)
        self.assertEqual(status, 0)


    def test_interactive_opens_it_again_and_stops_what_moved(self):
        self.assertTrue(os.access(SOCAT, os.X_OK), "socat is a test need")
        line = serve_support.Line()
        device = Device(fd=line.master)
        terminal, keyboard = os.openpty()

        def own_terminal():
            # A session of its own with the terminal as its controlling one,
            # as a shell gives it.
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        with tempfile.TemporaryDirectory(prefix="domectl-") as directory:
            pair, host = self.socat(directory, line.path)
            process = subprocess.Popen(command() + ["interactive", "--port", host, "--address", "1"],
                                       stdin=keyboard, stdout=keyboard, stderr=keyboard,
                                       preexec_fn=own_terminal)
            screen = Screen(terminal)
            try:
                self.assertTrue(screen.shows("domectl interactive, address"), screen.text)
                os.write(terminal, b"\x1b[D")  # left: pan west until stopped
                started = device.read(3, until=PAN_WEST)
                self.end(pair, host)
                down = screen.shows("line down, opening it again")
                seen = device.read(0.1)
                pair, host = self.socat(directory, line.path)
                back = screen.shows("line back", limit=8)
                after = device.read(2, until=PAN_STOP)[len(seen):].strip()
                os.write(terminal, b"q")
                status = process.wait(5)
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait()
                self.end(pair, host)
                os.close(terminal)
                os.close(keyboard)
                line.close()
        self.assertIn(PAN_WEST, started)
        self.assertTrue(down, screen.text)
        self.assertTrue(back, screen.text)
        # The stop reaches the new line, and nothing moves the dome after it.
        # (A repeat may still go out the moment the line is back, before
        # the stop: that order is the writer's, not the line's.)
        self.assertRegex(after, f"^({PAN_WEST} )?{PAN_STOP}")
        self.assertNotIn(PAN_WEST, after[after.index(PAN_STOP):])
        self.assertEqual(status, 0, screen.text)


class Screen:
    """What a command shows on its terminal, read from the master."""

    def __init__(self, fd):
        self.fd = fd
        self.text = ""

    def shows(self, wanted, limit=5):
        deadline = time.monotonic() + limit
        while wanted not in self.text and time.monotonic() < deadline:
            ready, _, _ = select.select([self.fd], [], [], 0.02)
            if ready:
                try:
                    self.text += os.read(self.fd, 4096).decode("latin-1")
                except OSError:
                    break
        return wanted in self.text


class OnePortOneHolder(unittest.TestCase):
    def test_a_second_program_is_told_the_port_is_in_use_and_by_whom(self):
        line = serve_support.Line()
        holder = subprocess.Popen(command() + ["listen", "--port", line.path],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            # Once the holder has the port, its settings are raw.
            deadline = time.monotonic() + 5
            while termios.tcgetattr(line.slave)[1] & termios.OPOST and \
                    time.monotonic() < deadline:
                time.sleep(0.02)
            time.sleep(0.1)
            second = subprocess.run(command() + ["decode", "--port", line.path],
                                    capture_output=True, timeout=5)
        finally:
            holder.send_signal(signal.SIGINT)
            holder.wait(5)
            holder.stderr.close()
            line.close()
        self.assertEqual(second.returncode, 1)
        self.assertEqual(second.stderr.decode(),
                         f"domectl: cannot open {line.path}: it is in use by another program "
                         f"(by process {holder.pid}, domectl)\n")


class AServerThatTurnsConnectionsAway(unittest.TestCase):
    """A server that takes the first connection, then closes it, then accepts
    every new one and closes it at once with ser2net's words: the line is
    down all along, and the openings go on at the back-off's pace."""

    def test_the_line_stays_down_and_the_attempts_go_on(self):
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(8)
        port = listener.getsockname()[1]
        accepted = []
        release = threading.Event()

        def serve():
            first, _ = listener.accept()
            release.wait(10)
            first.close()
            while True:
                try:
                    connection, _ = listener.accept()
                except OSError:
                    return
                accepted.append(time.monotonic())
                connection.sendall(b"Port already in use\r\n")
                connection.close()

        thread = threading.Thread(target=serve, daemon=True)
        thread.start()
        server = serve_support.Server(command(), ["--port", f"tcp://127.0.0.1:{port}",
                                                  "--address", "1"])
        try:
            release.set()
            down = wait_for_state(server, "down", 2, renew=True)
            states = set()
            watched = time.monotonic()
            while time.monotonic() - watched < 2.5:
                states.add(line_state(server))
                time.sleep(0.05)
            refused = server.post(MOVE, WEST)[0]
        finally:
            status = server.stop()
            listener.close()
        self.assertIsNotNone(down, "the closed connection was never seen")
        # Turned away each time: never up, and tried again after 0.5 and 1 s.
        self.assertEqual(states, {"down"})
        self.assertGreaterEqual(len(accepted), 2, accepted)
        self.assertEqual(refused, 503)
        self.assertEqual(status, 0)


class Ser2netKilledMidPan(unittest.TestCase):
    def test_the_loss_is_seen_at_once_and_the_stop_comes_first_when_it_is_back(self):
        self.assertTrue(os.access(SER2NET, os.X_OK), "ser2net is a test need")
        for kind in ["raw", "rfc2217"]:
            with self.subTest(kind), tempfile.TemporaryDirectory(prefix="domectl-") as directory, \
                    BridgedLine(directory) as bridged:
                device = bridged.device
                server = serve_support.Server(command(), ["--port", bridged.bridge.url(kind),
                                                          "--address", "1"])
                try:
                    started = held_west(server, device)
                    bridged.bridge.kill()
                    down = wait_for_state(server, "down", 2)
                    time.sleep(0.7)
                    seen = device.read(0.1)
                    bridged.restart()
                    up = wait_for_state(server, "up", 8)
                    after = device.read(2, until=PAN_STOP)[len(seen):].strip()
                finally:
                    status = server.stop()
                self.assertIn(PAN_WEST, started)
                self.assertIsNotNone(down, "the killed server was not noticed within 2 s")
                self.assertIsNotNone(up, "the line was never opened again")
                self.assertTrue(after.startswith(PAN_STOP), after)
                self.assertNotIn(PAN_WEST, after)
                self.assertEqual(status, 0)


CLONE_NEWNET = 0x40000000


class NetworkNamespace:
    """A namespace of its own for the test: lo and a veth pair (ser2net finds
    no address to listen on with lo alone), entered by this process while it
    lasts, so that ser2net, serve and the test's requests all run inside.
    Removed whatever happens."""

    def __init__(self):
        self.name = f"domectl-line-platform-{os.getpid()}"
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.home = None
        self.cut = False

    def ip(self, *arguments):
        subprocess.run(["ip", *arguments], check=True, stdout=subprocess.DEVNULL)

    def __enter__(self):
        self.ip("netns", "add", self.name)
        try:
            self.ip("-n", self.name, "link", "set", "lo", "up")
            self.ip("-n", self.name, "link", "add", "v0", "type", "veth", "peer", "name", "v1")
            self.ip("-n", self.name, "addr", "add", "10.224.0.1/24", "dev", "v0")
            self.ip("-n", self.name, "link", "set", "v0", "up")
            self.ip("-n", self.name, "link", "set", "v1", "up")
            self.home = os.open("/proc/self/ns/net", os.O_RDONLY)
            inside = os.open(f"/run/netns/{self.name}", os.O_RDONLY)
            try:
                if self.libc.setns(inside, CLONE_NEWNET) != 0:
                    raise OSError(ctypes.get_errno(), "setns")
            finally:
                os.close(inside)
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *_):
        if self.cut:
            subprocess.run(["nft", "delete", "table", "inet", "domectl_partition"],
                           stderr=subprocess.DEVNULL)
            self.cut = False
        if self.home is not None:
            self.libc.setns(self.home, CLONE_NEWNET)
            os.close(self.home)
            self.home = None
        subprocess.run(["ip", "netns", "del", self.name], stderr=subprocess.DEVNULL)

    def partition(self, port):
        """Every segment to or from port dropped: the cable cut, healed on
        leaving if not before. On lo both directions pass the output hook."""
        rules = (f"table inet domectl_partition {{\n chain out {{\n  type filter hook output "
                 f"priority 0;\n  tcp dport {port} drop\n  tcp sport {port} drop\n }}\n}}\n")
        self.cut = True
        subprocess.run(["nft", "-f", "-"], input=rules.encode(), check=True)

    def heal(self):
        subprocess.run(["nft", "delete", "table", "inet", "domectl_partition"], check=True)
        self.cut = False


class APartitionedNetwork(unittest.TestCase):
    """ser2net on the far side of a cable cut for 3.5 s while a dome pans."""

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("needs root: a network namespace and nftables (CI runs as root)")
        for tool in [SER2NET, "/usr/sbin/nft", "/usr/sbin/ip"]:
            self.assertTrue(os.access(tool, os.X_OK), f"{tool} is a test need")

    def test_the_loss_is_seen_within_2_s_and_after_the_heal_the_stop_comes_first(self):
        for kind in ["raw", "rfc2217"]:
            with self.subTest(kind), NetworkNamespace() as namespace, \
                    tempfile.TemporaryDirectory(prefix="domectl-") as directory, \
                    BridgedLine(directory) as bridged:
                device = bridged.device
                server = serve_support.Server(command(), ["--port", bridged.bridge.url(kind),
                                                          "--address", "1"])
                try:
                    started = held_west(server, device)
                    namespace.partition(bridged.raw if kind == "raw" else bridged.rfc2217)
                    cut = time.monotonic()
                    # Renewed while it can be: frames wait for the line.
                    down = wait_for_state(server, "down", 3, renew=True)
                    during = device.read(max(0.0, 3.5 - (time.monotonic() - cut)))
                    namespace.heal()
                    up = wait_for_state(server, "up", 10)
                    after = device.read(2, until=PAN_STOP)[len(during):].strip()
                finally:
                    status = server.stop()
                self.assertIn(PAN_WEST, started)
                self.assertIsNotNone(down, "the partition was not noticed within 3 s")
                self.assertLess(down, 2.2, "noticed, but later than 2 s")
                self.assertIsNotNone(up, f"never up again; ser2net said {bridged.bridge.log.name}")
                # Nothing that waited in the cut connection arrives after the
                # heal: the stop is first.
                self.assertTrue(after.startswith(PAN_STOP), after)
                self.assertNotIn(PAN_WEST, after)
                self.assertEqual(status, 0)


    def test_a_quiet_line_cut_off_is_lost_within_2_s(self):
        # listen only reads: nothing is sent, and the keep-alive probes,
        # unanswered, end the connection.
        with NetworkNamespace() as namespace, \
                tempfile.TemporaryDirectory(prefix="domectl-") as directory, \
                BridgedLine(directory) as bridged:
            raw = bridged.raw
            listener = subprocess.Popen(command() + ["listen", "--port", bridged.bridge.url("raw")],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            try:
                # Once ser2net has opened the device for it, the connection holds.
                deadline = time.monotonic() + 5
                while termios.tcgetattr(bridged.line.slave)[1] & termios.OPOST and \
                        time.monotonic() < deadline:
                    time.sleep(0.02)
                time.sleep(0.5)
                namespace.partition(raw)
                cut = time.monotonic()
                status = listener.wait(5)
                took = time.monotonic() - cut
                said = listener.stderr.read().decode()
            finally:
                if listener.poll() is None:
                    listener.kill()
                    listener.wait()
                listener.stderr.close()
        self.assertEqual(status, 1)
        self.assertEqual(said, f"domectl: 127.0.0.1:{raw}: connection lost "
                               f"(no answer from the server for 2 s)\n")
        self.assertLess(took, 2.5)

    def test_ctrl_c_while_an_opening_waits_on_the_cut_network_ends_serve_at_once(self):
        with NetworkNamespace() as namespace, \
                tempfile.TemporaryDirectory(prefix="domectl-") as directory, \
                BridgedLine(directory) as bridged:
            server = serve_support.Server(command(), ["--port", bridged.bridge.url("raw"),
                                                      "--address", "1"])
            try:
                held_west(server, bridged.device)
                namespace.partition(bridged.raw)
                down = wait_for_state(server, "down", 3, renew=True)
                # The opening 0.5 s after the loss waits for an answer to its
                # connection request, which the cut swallows (5 s at most).
                time.sleep(1)
                interrupted = time.monotonic()
                status = server.stop()
                took = time.monotonic() - interrupted
            finally:
                if server.process.poll() is None:
                    server.process.kill()
        self.assertIsNotNone(down, "the partition was not noticed within 3 s")
        self.assertIsNotNone(status, "serve did not end")
        # Waited out, the opening would hold serve up to 5 s more; called off,
        # serve ends well within 2 s, a sanitizer's checks at exit included
        # (under ASan it once took 1.02 s).
        self.assertLess(took, 2.0)


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--domectl", required=True)
    parser.add_argument("--driver", required=True)
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
