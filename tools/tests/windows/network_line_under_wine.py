#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""domectl.exe under Wine on a serial device server: Debian's ser2net,
started here on free loopback ports, bridges raw TCP and Telnet with COM
port control to a pseudo-terminal whose other side this script reads.

    network_line_under_wine.py --domectl EXE -- EMULATOR...
"""

import argparse
import os
import pty
import select
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import time
import unittest

from wine_waits import LIMIT, ended

OPTIONS = None
SER2NET = "/usr/sbin/ser2net"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def listening(port):
    """Whether 127.0.0.1:port listens, from the kernel's table: a look that
    connects nothing, so ser2net opens no device for it."""
    wanted = "0100007F:%04X" % port
    with open("/proc/net/tcp") as table:
        return any(fields[1] == wanted and fields[3] == "0A"
                   for fields in (line.split() for line in table) if len(fields) > 3)


def read_until(fd, size, limit=LIMIT):
    """What fd gives within limit seconds, until it holds size bytes."""
    data = b""
    deadline = time.monotonic() + limit
    while len(data) < size and time.monotonic() < deadline:
        if select.select([fd], [], [], 0.1)[0]:
            data += os.read(fd, 4096)
    return data


class OnASerialDeviceServer(unittest.TestCase):
    def setUp(self):
        self.master, self.slave = pty.openpty()
        self.addCleanup(os.close, self.master)
        self.addCleanup(os.close, self.slave)
        directory = tempfile.mkdtemp(prefix="domectl-")
        self.raw, self.rfc2217 = free_port(), free_port()
        device = os.ttyname(self.slave)
        config = os.path.join(directory, "ser2net.yaml")
        with open(config, "w") as file:
            # 9600 8N2: the installer's settings, which COM port control
            # must change to the announced 4800 8N1.
            # kickolduser, as docs/network-lines.md gives it.
            file.write(f"connection: &raw\n"
                       f"  accepter: tcp,127.0.0.1,{self.raw}\n"
                       f"  connector: serialdev,{device},9600n82,local\n"
                       f"  options:\n    kickolduser: true\n"
                       f"connection: &rfc2217\n"
                       f"  accepter: telnet(rfc2217),tcp,127.0.0.1,{self.rfc2217}\n"
                       f"  connector: serialdev,{device},9600n82,local\n"
                       f"  options:\n    kickolduser: true\n")
        self.server = subprocess.Popen([SER2NET, "-n", "-c", config, "-P",
                                        os.path.join(directory, "pid")],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.server.wait)
        self.addCleanup(self.server.kill)
        deadline = time.monotonic() + 5
        while not (listening(self.raw) and listening(self.rfc2217)):
            self.assertLess(time.monotonic(), deadline, "ser2net did not listen within 5 s")
            time.sleep(0.01)

    def domectl(self, arguments, stdin=b""):
        # A safety net against a hung child, not a measure of anything.
        return subprocess.run(OPTIONS.emulator + [OPTIONS.domectl] + arguments, input=stdin,
                              capture_output=True, timeout=LIMIT)

    def test_run_sends_the_exact_bytes_and_sets_the_port_over_telnet(self):
        # Address 122's FOCUS_PLUS has the checksum 0xFF, address 255's
        # frame starts with one: Telnet doubles both, ser2net undoes it.
        url = f"rfc2217://127.0.0.1:{self.rfc2217}"
        run = subprocess.Popen(OPTIONS.emulator + [OPTIONS.domectl, "run", "--port", url],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
        self.addCleanup(lambda: run.poll() is None and run.kill())
        run.stdin.write(b"address 122\nfocus 1\naddress 255\nfocus 1\nwait 60000\n")
        run.stdin.close()
        line = read_until(self.master, 6)
        self.assertEqual(line.hex(" "), "7a 87 ff ff 87 7a")
        # While it holds the line, the port is as announced.
        attributes = termios.tcgetattr(self.slave)
        self.assertEqual((attributes[4], attributes[2] & termios.CSTOPB), (termios.B4800, 0))
        # The server goes away under it; Ctrl-C (Wine passes SIGINT on as
        # one) ends the wait, and the stops meet the closed connection.
        self.server.kill()
        self.server.wait()
        run.send_signal(signal.SIGINT)
        self.assertEqual(ended(run), 1)
        # Said once; the stops it owes are tried while the line is opened
        # again, and the domes they could not reach are named.
        self.assertEqual(run.stderr.read().decode("latin-1").replace("\r\n", "\n"),
                         f"domectl: 127.0.0.1:{self.rfc2217}: connection lost; the script ends,"
                         " and the line is opened again for up to 3 s to send the stops\n"
                         "domectl: dome 122 may still be moving (focus): its stop could not be sent\n"
                         "domectl: dome 255 may still be moving (focus): its stop could not be sent\n")

    def test_decode_reads_a_raw_tcp_port_until_the_server_goes(self):
        decode = subprocess.Popen(
            OPTIONS.emulator + [OPTIONS.domectl, "decode", "--port", f"tcp://127.0.0.1:{self.raw}"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: decode.poll() is None and decode.kill())
        # Connected once ser2net has opened the device and set its settings.
        deadline = time.monotonic() + LIMIT
        while termios.tcgetattr(self.slave)[4] != termios.B9600:
            self.assertLess(time.monotonic(), deadline,
                            f"decode did not connect within {LIMIT} s: ser2net did not set the line")
            time.sleep(0.05)
        time.sleep(0.5)
        os.write(self.master, b"\x7a\x87\xff")
        heard = read_until(decode.stdout.fileno(), len("7A 87 FF  address 122  FOCUS_PLUS\n"))
        self.server.kill()
        self.server.wait()
        self.assertEqual(ended(decode), 1, heard)
        heard += decode.stdout.read()
        self.assertEqual(heard.decode("latin-1").replace("\r\n", "\n"),
                         "7A 87 FF  address 122  FOCUS_PLUS\n")
        self.assertEqual(decode.stderr.read().decode("latin-1").replace("\r\n", "\n"),
                         f"domectl: 127.0.0.1:{self.raw}: connection lost\n")

    def test_rs485_is_refused_with_a_device_server(self):
        # On a COM port it is refused too: a case of cases/system.json.
        result = self.domectl(["run", "--port", f"tcp://127.0.0.1:{self.raw}", "--rs485"],
                              b"focus 1\n")
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr.decode("latin-1").replace("\r\n", "\n"),
                         "domectl: --rs485: only for a local UART; a device server drives its own "
                         f"RS-485 line, not 127.0.0.1:{self.raw}\n")


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--domectl", required=True)
    parser.add_argument("emulator", nargs="+")
    OPTIONS = parser.parse_args()
    suite = unittest.TestLoader().loadTestsFromTestCase(OnASerialDeviceServer)
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
