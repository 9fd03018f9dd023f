#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""domectl.exe under Wine, driven from the Linux side.

    domectl_under_wine.py {cli|serial} --domectl EXE --driver DLL --examples DIR
                          --wine-prefix DIR -- EMULATOR...

cli: the commands as a user runs them, exit statuses and outputs.
serial: `run`, `listen` and `interactive` with `--port COM1`, Wine's COM1
mapped to a pseudo-terminal whose other side this script reads and writes;
interactive gets its keys through a second pseudo-terminal, which Wine makes
its console.

Outputs are compared with literal text. Windows consoles and pipes get CRLF
line ends from the C runtime's text mode, so line ends are normalised before
comparing; a stray CR left over still fails the comparison.
"""

import argparse
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

OPTIONS = None


class Result:
    def __init__(self, completed):
        self.exit_status = completed.returncode
        self.out = completed.stdout.decode("latin-1").replace("\r\n", "\n")
        self.err = completed.stderr.decode("latin-1").replace("\r\n", "\n")


def domectl(arguments, stdin=b"", program=None, cwd=None):
    command = OPTIONS.emulator + [program or OPTIONS.domectl] + arguments
    # A safety net against a hung child, not a measure of anything.
    completed = subprocess.run(command, input=stdin, capture_output=True, timeout=120, cwd=cwd)
    return Result(completed)


# Expected listings the C++ end-to-end tests check too, byte for byte.
GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "golden")


def golden(name):
    with open(os.path.join(GOLDEN, name), encoding="ascii", newline="") as file:
        return file.read()


def golden_bytes(name):
    with open(os.path.join(GOLDEN, name), "rb") as file:
        return file.read()


def windows_path(path):
    """A Linux path as Windows programs see it under Wine: drive Z: is /."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


INFO_LISTING = golden("info.txt")

# The sample tour; "Pan" and "Tilt" are the driver's own trace lines.
TOUR_LISTING = golden("tour.txt")


class Info(unittest.TestCase):
    def test_shows_models_capabilities_and_the_drawn_panel(self):
        result = domectl(["info"])
        self.assertEqual(result.exit_status, 0, result.err)
        self.assertEqual(result.err, "")
        self.assertEqual(result.out, INFO_LISTING)


class Run(unittest.TestCase):
    def test_the_tour_prints_its_frames(self):
        result = domectl(["run", windows_path(os.path.join(OPTIONS.examples, "tour.domectl"))])
        self.assertEqual(result.exit_status, 0, result.err)
        self.assertEqual(result.err, "")
        self.assertEqual(result.out, TOUR_LISTING)

    def test_reads_the_script_from_standard_input_when_it_is_dash_or_missing(self):
        for arguments in (["run"], ["run", "-"]):
            with self.subTest(arguments=arguments):
                result = domectl(arguments, b"# from a pipe\n\npreset-b 4\r\n")
                self.assertEqual(result.exit_status, 0, result.err)
                self.assertEqual(result.out, "01 AB 54  address 1  PRESET_TABLE_B preset 4\n")

    def test_the_address_reaches_the_frames(self):
        cases = [
            ([], "01 87 78  address 1  FOCUS_PLUS\n"),
            (["--address", "10"], "0A 87 6F  address 10  FOCUS_PLUS\n"),
            (["--address", "26"], "1A 87 5F  address 26  FOCUS_PLUS\n"),
            (["--address", "010"], "0A 87 6F  address 10  FOCUS_PLUS\n"),
            (["--params", "<parameters><parameter name='address'>7</parameter></parameters>"],
             "07 87 72  address 7  FOCUS_PLUS\n"),
            (["--params", "no elements at all"], "01 87 78  address 1  FOCUS_PLUS\n"),
        ]
        for options, listing in cases:
            with self.subTest(options=options):
                result = domectl(["run"] + options, b"focus 5\n")
                self.assertEqual(result.exit_status, 0, result.err)
                self.assertEqual(result.out, listing)

    def test_waits_are_skipped_without_a_port(self):
        # An hour's wait: the safety net would stop a run that slept.
        result = domectl(["run"], b"wait 3600000\npreset-a 1\n")
        self.assertEqual(result.exit_status, 0, result.err)
        self.assertEqual(result.out, "01 B4 4B  address 1  PRESET_TABLE_A preset 1\n")

    def test_a_bad_script_sends_nothing_and_names_the_line(self):
        cases = [
            (b"move 1 2\n", "line 1: expected 'move PAN TILT ZOOM', got 2 arguments\n"),
            (b"preset-a three\n", "line 1: preset-a: expected an integer for N, got 'three'\n"),
            (b"# fine\r\nwait -5\r\n", "line 2: wait: MS must be from 0 to 3600000, got -5\n"),
        ]
        for script, message in cases:
            with self.subTest(script=script):
                result = domectl(["run"], script)
                self.assertEqual(result.exit_status, 2)
                self.assertEqual(result.out, "")
                self.assertEqual(result.err, message + "domectl: nothing sent\n")

    def test_refused_requests_are_reported_and_the_run_goes_on(self):
        result = domectl(["run"], b"preset-a 3\npreset-a 9\nexec 77 1\nfocus 1\n")
        self.assertEqual(result.exit_status, 0)
        self.assertEqual(
            result.out,
            "01 B6 49  address 1  PRESET_TABLE_A preset 3\n"
            "01 87 78  address 1  FOCUS_PLUS\n",
        )
        self.assertEqual(
            result.err,
            "line 2: preset-a 9: refused, preset out of range (-2)\n"
            "line 3: exec 77 1: refused, command not handled (-1)\n",
        )


MANY_DOMES_SCRIPT = golden_bytes("many_domes.domectl")
MANY_DOMES_LISTING = golden("many_domes.txt")


class RunOnManyDomes(unittest.TestCase):
    def test_address_lines_choose_the_dome_and_each_keeps_its_own_state(self):
        result = domectl(["run"], MANY_DOMES_SCRIPT)
        self.assertEqual(result.exit_status, 0, result.err)
        self.assertEqual(result.err, "")
        self.assertEqual(result.out, MANY_DOMES_LISTING)

    def test_the_drivers_trace_lines_are_shown_hidden_or_marked(self):
        for mode, trace in (("show", "Pan\n"), ("hide", ""), ("mark", "driver: Pan\n")):
            with self.subTest(mode=mode):
                result = domectl(["run", "--trace=" + mode], b"move -5000 0 0\n")
                self.assertEqual(result.exit_status, 0, result.err)
                self.assertEqual(result.out, "01 86 79  address 1  TILT_STOP\n"
                                             "01 C0 81 31 8D  address 1  PAN_WEST speed 49\n" + trace)

    def test_an_unknown_panel_id_is_sent_with_a_warning(self):
        result = domectl(["run"], b"press NORTH\npress NORHT\n")
        self.assertEqual(result.exit_status, 0, result.err)
        self.assertEqual(result.out, "01 84 7B  address 1  TILT_NORTH\n")
        self.assertEqual(result.err, "line 2: press NORHT: not a panel element of this driver "
                                     "(OPEN_CLOSE_MENU, OK, NORTH, SOUTH, WEST, EAST, TOGGLE)\n")

    def test_a_bad_address_line_sends_nothing(self):
        result = domectl(["run"], b"focus 1\naddress 0x10\n")
        self.assertEqual(result.exit_status, 2)
        self.assertEqual(result.out, "")
        self.assertEqual(result.err, "line 2: address: expected a dome address from 0 to 255, "
                                     "got '0x10'\ndomectl: nothing sent\n")


class CommandLine(unittest.TestCase):
    def test_unknown_commands_are_named_and_hostile_text_is_escaped(self):
        for arguments, message in (
            (["bogus"], "unknown command 'bogus'"),
            (["\x1b[31mred"], "unknown command '\\x1b[31mred'"),
            (["run", "--address", "300"], "--address: expected a dome address from 0 to 255, got '300'"),
        ):
            with self.subTest(arguments=arguments):
                result = domectl(arguments)
                self.assertEqual(result.exit_status, 2)
                self.assertTrue(result.err.startswith("domectl: " + message), result.err)
                self.assertNotIn("\x1b", result.err)

    def test_help_and_version(self):
        self.assertEqual(domectl(["help", "run"]).out, domectl(["run", "--help"]).out)
        version = domectl(["--version"])
        self.assertEqual(version.exit_status, 0)
        self.assertRegex(version.out, r"^domectl \d+\.\d+\.\d+\n$")

    def test_output_that_cannot_be_written_is_a_failure(self):
        for arguments, stdin in ((["info"], b""), (["run"], b"focus 1\n"),
                                 (["decode"], b"\x01\x83\x7c"), (["listen"], b"\x01\x83\x7c")):
            with self.subTest(arguments=arguments), open("/dev/full", "wb") as full:
                completed = subprocess.run(OPTIONS.emulator + [OPTIONS.domectl] + arguments,
                                           input=stdin, stdout=full, stderr=subprocess.PIPE,
                                           timeout=120)
                self.assertEqual(completed.returncode, 1)
                self.assertRegex(completed.stderr.decode("latin-1").replace("\r\n", "\n"),
                                 "^domectl: standard output: " + REASON)


class Decode(unittest.TestCase):
    # Bytes that text-mode input would change: CR LF pairs become LF, and
    # 0x1A ends the input.
    CAPTURE = (
        b"\xff"
        b"\x01\xc0\x81\x31\x8d"
        b"\x0d"
        b"\x0a\x87\x6f"
        b"\x1a\x87\x5f"
        b"\x0d\x0a"
        b"\x01\x83\x7c"
    )
    LISTING = (
        "FF  offset 0: 1 byte in no frame\n"
        "01 C0 81 31 8D  address 1  PAN_WEST speed 49\n"
        "0D  offset 6: 1 byte in no frame\n"
        "0A 87 6F  address 10  FOCUS_PLUS\n"
        "1A 87 5F  address 26  FOCUS_PLUS\n"
        "0D 0A  offset 13: 2 bytes in no frame\n"
        "01 83 7C  address 1  PAN_STOP\n"
    )

    def test_a_capture_is_read_byte_for_byte_from_a_file_and_from_standard_input(self):
        with tempfile.TemporaryDirectory(prefix="domectl-") as directory:
            capture = os.path.join(directory, "capture.bin")
            with open(capture, "wb") as file:
                file.write(self.CAPTURE)
            for arguments, stdin in (
                (["decode", windows_path(capture)], b""),
                (["decode"], self.CAPTURE),
                (["decode", "-"], self.CAPTURE),
            ):
                with self.subTest(arguments=arguments):
                    result = domectl(arguments, stdin)
                    self.assertEqual(result.exit_status, 0, result.err)
                    self.assertEqual(result.err, "")
                    self.assertEqual(result.out, self.LISTING)

    def test_an_empty_capture_has_no_frames(self):
        result = domectl(["decode", "-"])
        self.assertEqual(result.exit_status, 0)
        self.assertEqual(result.out, "")


# Two domes and some noise: frames back to back, a repeat that changes
# nothing, an unknown code, and stray bytes between and at the end.
LISTEN_CAPTURE = golden_bytes("listen_capture.bin")
EVERY_ADDRESS = golden("listen_every_address.txt")
ADDRESS_2 = golden("listen_address_2.txt")


class Listen(unittest.TestCase):
    def test_shows_the_states_of_a_capture_from_a_file_and_from_standard_input(self):
        with tempfile.TemporaryDirectory(prefix="domectl-") as directory:
            capture = os.path.join(directory, "line.bin")
            with open(capture, "wb") as file:
                file.write(LISTEN_CAPTURE)
            cases = [
                (["listen", windows_path(capture)], b"", EVERY_ADDRESS),
                (["listen"], LISTEN_CAPTURE, EVERY_ADDRESS),
                (["listen", "-"], LISTEN_CAPTURE, EVERY_ADDRESS),
                (["listen", "--address", "2", windows_path(capture)], b"", ADDRESS_2),
                (["listen", "--address", "3", "-"], LISTEN_CAPTURE,
                 "13 37  offset 8: 2 bytes in no frame\nFF  offset 26: 1 byte in no frame\n"),
            ]
            for arguments, stdin, expected in cases:
                with self.subTest(arguments=arguments):
                    result = domectl(arguments, stdin)
                    self.assertEqual(result.exit_status, 0, result.err)
                    self.assertEqual(result.err, "")
                    self.assertEqual(result.out, expected)

    def test_a_file_as_standard_input_is_read_to_its_end(self):
        with tempfile.TemporaryFile() as file:
            file.write(LISTEN_CAPTURE)
            file.seek(0)
            completed = subprocess.run(OPTIONS.emulator + [OPTIONS.domectl, "listen"], stdin=file,
                                       capture_output=True, timeout=120)
        result = Result(completed)
        self.assertEqual(result.exit_status, 0, result.err)
        self.assertEqual(result.out, EVERY_ADDRESS)

    def test_refuses_what_it_cannot_use(self):
        with tempfile.TemporaryDirectory(prefix="domectl-") as directory:
            missing = windows_path(os.path.join(directory, "missing"))
            for arguments, message in (
                (["listen", missing], "domectl: cannot open " + missing + ": "),
                (["listen", "--port", "COM200"], "domectl: cannot open COM200: "),
            ):
                with self.subTest(arguments=arguments):
                    result = domectl(arguments)
                    self.assertEqual(result.exit_status, 1)
                    self.assertEqual(result.out, "")
                    self.assertRegex(result.err, "^" + re.escape(message) + REASON)
        for arguments in (["listen", "--address", "256"], ["listen", "--port", "COM1", "x.bin"]):
            with self.subTest(arguments=arguments):
                result = domectl(arguments)
                self.assertEqual(result.exit_status, 2)
                self.assertEqual(result.out, "")
                self.assertNotEqual(result.err, "")


class InteractiveWithoutAConsole(unittest.TestCase):
    def test_needs_a_console_on_standard_input(self):
        result = domectl(["interactive"], b"q")
        self.assertEqual(result.exit_status, 2)
        self.assertEqual(result.out, "")
        self.assertEqual(result.err, "domectl: interactive needs a terminal on standard input\n")


# The reason is the system's message, which differs between Windows and
# Wine; it must be one line, without the message's own period and line end.
REASON = r"[^\r\n]*[^.\s\r\n]\n$"


class ExitStatus(unittest.TestCase):
    def test_unusable_arguments_give_two(self):
        for arguments in (
            [],
            ["frobnicate"],
            ["run", "--address", "ten"],
            ["run", "--address", "-1"],
            ["run", "--address", "456"],
            ["run", "--address", "0x10"],
            ["run", "--echo"],
            ["decode", "a", "b"],
        ):
            with self.subTest(arguments=arguments):
                result = domectl(arguments, b"focus 1\n")
                self.assertEqual(result.exit_status, 2)
                self.assertEqual(result.out, "")
                self.assertNotEqual(result.err, "")

    def test_failures_of_the_system_give_one_and_say_what(self):
        with tempfile.TemporaryDirectory(prefix="domectl-") as directory:
            missing = windows_path(os.path.join(directory, "missing"))
            cases = [
                (["run", "--port", "COM200", "-"], "domectl: cannot open COM200: "),
                (["run", "--port", "\\\\.\\COM200", "-"], "domectl: cannot open \\\\.\\COM200: "),
                (["run", missing], "domectl: cannot open " + missing + ": "),
                (["decode", missing], "domectl: cannot open " + missing + ": "),
                (["--library", missing + ".dll", "info"],
                 "domectl: cannot load the driver library " + missing + ".dll: "),
            ]
            for arguments, message in cases:
                with self.subTest(arguments=arguments):
                    result = domectl(arguments, b"focus 1\n")
                    self.assertEqual(result.exit_status, 1)
                    self.assertEqual(result.out, "")
                    self.assertRegex(result.err, "^" + re.escape(message) + REASON)

    def test_a_library_without_the_exports_is_not_the_driver(self):
        kernel32 = "C:\\windows\\system32\\kernel32.dll"
        result = domectl(["info", "--library", kernel32])
        self.assertEqual(result.exit_status, 1)
        self.assertEqual(
            result.err,
            "domectl: " + kernel32 + " is not the driver: it has no export qxdll_getModelList\n",
        )


class Library(unittest.TestCase):
    def test_the_default_is_the_dll_beside_domectl_not_in_the_working_directory(self):
        with tempfile.TemporaryDirectory(prefix="domectl-") as directory:
            # From elsewhere, the copy beside the program is found.
            result = domectl(["run"], b"iris -1\n", cwd=directory)
            self.assertEqual(result.exit_status, 0, result.err)
            self.assertEqual(result.out, "01 90 6F  address 1  IRIS_MINUS\n")

            # A lone copy of the program looks beside itself, even when the
            # working directory holds the driver.
            lone = os.path.join(directory, "lone")
            os.mkdir(lone)
            shutil.copy(OPTIONS.domectl, lone)
            result = domectl(["info"], program=os.path.join(lone, "domectl.exe"),
                             cwd=os.path.dirname(OPTIONS.driver))
            self.assertEqual(result.exit_status, 1)
            expected = windows_path(os.path.join(lone, "sensormatic_speed_dome_ultra.dll"))
            self.assertRegex(
                result.err,
                "^" + re.escape("domectl: cannot load the driver library " + expected + ": ")
                + REASON,
            )

            # Named, it is loaded wherever it is.
            for arguments in (["--library", windows_path(OPTIONS.driver), "run"],
                              ["run", "--library", windows_path(OPTIONS.driver)]):
                with self.subTest(arguments=arguments):
                    result = domectl(arguments, b"iris -1\n",
                                     program=os.path.join(lone, "domectl.exe"))
                    self.assertEqual(result.exit_status, 0, result.err)
                    self.assertEqual(result.out, "01 90 6F  address 1  IRIS_MINUS\n")


class Help(unittest.TestCase):
    def test_every_command_has_it(self):
        for arguments, usage in (
            (["--help"], "Usage: domectl [OPTIONS] SUBCOMMAND"),
            (["info", "--help"], "Usage: domectl info [OPTIONS]"),
            (["run", "--help"], "Usage: domectl run [OPTIONS] [SCRIPT]"),
            (["decode", "--help"], "Usage: domectl decode [OPTIONS] [FILE]"),
            (["listen", "--help"], "Usage: domectl listen [OPTIONS] [FILE]"),
            (["interactive", "--help"], "Usage: domectl interactive [OPTIONS]"),
        ):
            with self.subTest(arguments=arguments):
                result = domectl(arguments)
                self.assertEqual(result.exit_status, 0)
                self.assertIn(usage, result.out)


# Address 10 puts 0x0A, a line feed, in every frame: a line that translated
# bytes would turn it into 0D 0A.
LINE_SCRIPT = b"move 0 0 0\nmove -5000 0 0\nfocus 1\npreset-a 3\niris -1\n"
LINE_BYTES = bytes.fromhex("0A 83 73  0A 86 70  0A C0 81 31 84  0A 87 6F  0A B6 40  0A 90 66")
LINE_ECHO = (
    "0A 83 73  address 10  PAN_STOP\n"
    "0A 86 70  address 10  TILT_STOP\n"
    "0A C0 81 31 84  address 10  PAN_WEST speed 49\n"
    "Pan\n"
    "0A 87 6F  address 10  FOCUS_PLUS\n"
    "0A B6 40  address 10  PRESET_TABLE_A preset 3\n"
    "0A 90 66  address 10  IRIS_MINUS\n"
)


def echoed_frames(listing):
    """The bytes of the frame lines domectl printed, in order."""
    frames = b""
    for line in listing.splitlines():
        match = re.match(r"^((?:[0-9A-F]{2} )+) address ", line)
        if match:
            frames += bytes.fromhex(match.group(1))
    return frames


def wine_tool(*arguments):
    completed = subprocess.run(OPTIONS.emulator + list(arguments), capture_output=True, timeout=120)
    if completed.returncode != 0:
        raise RuntimeError(f"{arguments}: {completed.stderr.decode('latin-1')}")


class PortOnAPty(unittest.TestCase):
    """Wine's COM1 is the slave of a pseudo-terminal; the test holds the master."""

    PORTS_KEY = "HKLM\\Software\\Wine\\Ports"

    def setUp(self):
        self.master, self.slave = pty.openpty()
        self.addCleanup(self.hang_up)
        self.addCleanup(os.close, self.slave)
        # Settings unlike the announced ones, with output processing on:
        # whatever the port ends up with was set by domectl.
        attributes = termios.tcgetattr(self.slave)
        attributes[1] |= termios.OPOST | termios.ONLCR
        attributes[2] = (attributes[2] & ~termios.CSIZE) | termios.CS7 | termios.PARENB | termios.CSTOPB
        attributes[4] = attributes[5] = termios.B9600
        termios.tcsetattr(self.slave, termios.TCSANOW, attributes)

        # Wine's server opens the port without O_NOCTTY; a terminal that is
        # nobody's controlling terminal would become the server's, and would
        # hang it up when this side closes. A session of its own holds it.
        holder = subprocess.Popen(
            ["sleep", "infinity"], stdin=self.slave, start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        self.addCleanup(holder.wait)
        self.addCleanup(holder.kill)

        # Wine's mount manager rewrites the COM links from the registry when
        # it starts, so the mapping goes in both places.
        name = os.ttyname(self.slave)
        wine_tool("reg", "add", self.PORTS_KEY, "/v", "COM1", "/t", "REG_SZ", "/d", name, "/f")
        self.addCleanup(wine_tool, "reg", "delete", self.PORTS_KEY, "/v", "COM1", "/f")
        link = os.path.join(OPTIONS.wine_prefix, "dosdevices", "com1")
        previous = os.readlink(link) if os.path.islink(link) else None
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(name, link)
        self.addCleanup(self.restore_link, link, previous)

    def hang_up(self):
        """The far side of the line goes away, as a pulled adapter does."""
        if self.master is not None:
            os.close(self.master)
            self.master = None

    @staticmethod
    def restore_link(link, previous):
        if os.path.lexists(link):
            os.remove(link)
        if previous is not None:
            os.symlink(previous, link)

    def read_line(self, expected_length):
        data = b""
        # domectl has drained the port before it exits, so the bytes are
        # there; the wait only guards against a test that would hang.
        while len(data) < expected_length and select.select([self.master], [], [], 10)[0]:
            data += os.read(self.master, 4096)
        while select.select([self.master], [], [], 0)[0]:
            data += os.read(self.master, 4096)
        return data

    def line_is_raw(self):
        return termios.tcgetattr(self.slave)[3] & termios.ICANON == 0


class SerialLine(PortOnAPty):
    def test_the_frames_reach_the_line_untranslated_in_every_form_of_the_port_name(self):
        for port in ("COM1", "com1", "\\\\.\\COM1"):
            with self.subTest(port=port):
                result = domectl(["run", "--echo", "--leave-moving", "--address", "10", "--port",
                                  port, "-"], LINE_SCRIPT)
                self.assertEqual(result.exit_status, 0, result.err)
                self.assertEqual(result.err, "domectl: --leave-moving: left moving: dome 10\n")
                self.assertEqual(result.out, LINE_ECHO)
                line = self.read_line(len(LINE_BYTES))
                self.assertEqual(line.hex(" "), LINE_BYTES.hex(" "))
                self.assertEqual(line, echoed_frames(result.out))

    def test_the_port_takes_the_announced_line_settings(self):
        result = domectl(["run", "--port", "COM1", "-"], b"focus 1\n")
        self.assertEqual(result.exit_status, 0, result.err)
        self.assertEqual(result.out, "", "without --echo nothing is printed")
        # The focus, and its stop at the end of the script.
        self.assertEqual(self.read_line(6), bytes.fromhex("01 87 78 01 89 76"))
        iflag, oflag, cflag, _, ispeed, ospeed, _ = termios.tcgetattr(self.slave)
        self.assertEqual((ispeed, ospeed), (termios.B4800, termios.B4800))
        self.assertEqual(cflag & termios.CSIZE, termios.CS8)
        self.assertEqual(cflag & (termios.PARENB | termios.CSTOPB | termios.CRTSCTS), 0)
        self.assertEqual(oflag & termios.OPOST, 0)
        self.assertEqual(iflag & (termios.IXON | termios.IXOFF | termios.ICRNL), 0)


class RunEndingEarly(PortOnAPty):
    def test_ctrl_c_during_a_wait_stops_every_dome_it_moved(self):
        run = subprocess.Popen(OPTIONS.emulator + [OPTIONS.domectl, "run", "--port", "COM1", "-"],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
        self.addCleanup(lambda: run.poll() is None and run.kill())
        run.stdin.write(b"move -5000 0 0\naddress 2\nfocus 1\nwait 60000\n")
        run.stdin.close()
        started = bytes.fromhex("01 86 79  01 C0 81 31 8D  02 87 77")
        sent = read_until(self.master, b"", lambda data: len(data) >= len(started), run)
        self.assertEqual(sent.hex(" "), started.hex(" "))
        # Wine passes SIGINT on as Ctrl-C.
        run.send_signal(signal.SIGINT)
        self.assertEqual(run.wait(timeout=120), 130, run.stderr.read())
        sent += self.read_line(0)
        self.assertEqual(sent.hex(" "), (started + bytes.fromhex("01 83 7C  02 89 75")).hex(" "))
        run.stdout.close()
        run.stderr.close()


# What a dome makes of the sample tour, change by change.
TOUR_STATES = golden("tour_states.txt")


def wait_for(condition, what):
    # A safety net against a hung child, not a measure of anything.
    deadline = time.monotonic() + 60
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("gave up waiting for " + what)
        time.sleep(0.05)


def read_until(fd, data, done, process):
    """Reads fd onto data until done(data) holds, or the process has ended
    and nothing more comes."""
    deadline = time.monotonic() + 60
    while not done(data) and time.monotonic() < deadline:
        if select.select([fd], [], [], 0.2)[0]:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            data += chunk
        elif process.poll() is not None:
            break
    return data


def lines_of(output):
    return output.decode("latin-1").replace("\r\n", "\n")


class RunStandardStreams(PortOnAPty):
    def test_a_missing_standard_handle_is_the_null_device(self):
        # Started with no console and no redirection, a program has no
        # standard handle there; the driver's "Pan" and the refusal's
        # message go nowhere, and the run goes on.
        with tempfile.TemporaryDirectory(prefix="domectl-") as directory:
            script = os.path.join(directory, "script.domectl")
            with open(script, "wb") as file:
                file.write(b"move -5000 0 0\npreset-a 9\nmove 0 0 0\n")
            refusal = "line 2: preset-a 9: refused, preset out of range (-2)\n"
            for missing, out, err in (("0", "Pan\n", refusal), ("1", "", refusal),
                                      ("2", "Pan\n", "")):
                with self.subTest(missing=missing):
                    completed = subprocess.run(
                        OPTIONS.emulator + [OPTIONS.without_handle, missing,
                                            windows_path(OPTIONS.domectl), "run", "--port",
                                            "COM1", windows_path(script)],
                        capture_output=True, timeout=120)
                    result = Result(completed)
                    self.assertEqual((result.exit_status, result.out, result.err), (0, out, err))
                    self.assertEqual(self.read_line(11).hex(" "),
                                     "01 86 79 01 c0 81 31 8d 01 83 7c")


class ListenOnTheLine(PortOnAPty):
    def start_listen(self, arguments):
        listen = subprocess.Popen(OPTIONS.emulator + [OPTIONS.domectl, "listen"] + arguments,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
        self.addCleanup(lambda: listen.poll() is None and listen.kill())
        self.addCleanup(listen.stdout.close)
        self.addCleanup(listen.stderr.close)
        # Until listen has set its line raw, the terminal would cook the bytes.
        wait_for(lambda: self.line_is_raw() or listen.poll() is not None, "the line set raw")
        if listen.poll() is not None:
            self.fail(listen.stderr.read().decode("latin-1"))
        return listen

    def hear(self, listen, expected):
        return read_until(listen.stdout.fileno(), b"",
                          lambda data: len(lines_of(data)) >= len(expected), listen)

    def test_hears_the_tour_written_down_the_line_and_ends_on_ctrl_c(self):
        listen = self.start_listen(["--port", "COM1"])
        # The tour's frames, taken from its literal listing.
        os.write(self.master, echoed_frames(TOUR_LISTING))
        heard = self.hear(listen, TOUR_STATES)
        # Wine passes SIGINT on as Ctrl-C.
        listen.send_signal(signal.SIGINT)
        self.assertEqual(listen.wait(timeout=120), 0)
        heard += listen.stdout.read()
        self.assertEqual(lines_of(heard), TOUR_STATES)
        self.assertEqual(listen.stderr.read(), b"")

    def test_keeps_only_the_chosen_address_and_reports_stray_bytes(self):
        listen = self.start_listen(["--address", "2", "--port", "com1"])
        # A frame after the capture makes its last byte a stray one before
        # the end; that frame stops dome 2's pan.
        os.write(self.master, LISTEN_CAPTURE + b"\x02\x83\x7b")
        expected = ADDRESS_2 + "address 2  pan stopped\n"
        heard = self.hear(listen, expected)
        listen.send_signal(signal.SIGINT)
        self.assertEqual(listen.wait(timeout=120), 0)
        heard += listen.stdout.read()
        self.assertEqual(lines_of(heard), expected)


class DecodeOnTheLine(PortOnAPty):
    """decode --port COM1 lists each frame as it comes; the line hanging up
    ends it, and listen too."""

    def start_command(self, arguments):
        process = subprocess.Popen(OPTIONS.emulator + [OPTIONS.domectl] + arguments,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        self.addCleanup(process.stdout.close)
        self.addCleanup(process.stderr.close)
        wait_for(lambda: self.line_is_raw() or process.poll() is not None, "the line set raw")
        if process.poll() is not None:
            self.fail(process.stderr.read().decode("latin-1"))
        return process

    def hear_text(self, process, heard, text):
        return read_until(process.stdout.fileno(), heard,
                          lambda data: text in lines_of(data), process)

    def test_lists_each_frame_as_it_arrives_and_saves_the_bytes(self):
        with tempfile.TemporaryDirectory(prefix="domectl-") as directory:
            saved = os.path.join(directory, "line.bin")
            decode = self.start_command(["decode", "--port", "COM1", "--save", windows_path(saved)])
            # A speed frame cut in two, and a repeat.
            os.write(self.master, b"\x01\x83\x7c\x01\xc0")
            heard = self.hear_text(decode, b"", "PAN_STOP\n")
            self.assertEqual(lines_of(heard), "01 83 7C  address 1  PAN_STOP\n")
            os.write(self.master, b"\x81\x31\x8d\x01\xc0\x81\x31\x8d\x0a\x87\x6f")
            expected = ("01 83 7C  address 1  PAN_STOP\n"
                        "01 C0 81 31 8D  address 1  PAN_WEST speed 49\n"
                        "01 C0 81 31 8D  address 1  PAN_WEST speed 49\n"
                        "0A 87 6F  address 10  FOCUS_PLUS\n")
            heard = self.hear_text(decode, heard, "FOCUS_PLUS\n")
            decode.send_signal(signal.SIGINT)
            self.assertEqual(decode.wait(timeout=120), 0)
            heard += decode.stdout.read()
            self.assertEqual(lines_of(heard), expected)
            with open(saved, "rb") as file:
                self.assertEqual(file.read().hex(" "),
                                 "01 83 7c 01 c0 81 31 8d 01 c0 81 31 8d 0a 87 6f")

    def ends_when_the_line_hangs_up(self, command, listing):
        process = self.start_command([command, "--port", "COM1"])
        os.write(self.master, b"\x01\x83\x7c")
        heard = self.hear_text(process, b"", listing)
        self.hang_up()
        self.assertEqual(process.wait(timeout=60), 1)
        heard += process.stdout.read()
        self.assertEqual(lines_of(heard), listing)
        self.assertEqual(lines_of(process.stderr.read()), "domectl: COM1: line hung up\n")

    def test_a_line_that_hangs_up_ends_decode(self):
        self.ends_when_the_line_hangs_up("decode", "01 83 7C  address 1  PAN_STOP\n")

    def test_a_line_that_hangs_up_ends_listen(self):
        self.ends_when_the_line_hangs_up("listen", "address 1  pan stopped\n")


LEFT = b"\x1b[D"


def shown_text(screen):
    """Wine's console redraws the screen with cursor moves in place of
    blanks; the text without them, and without white space, is comparable."""
    text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", screen).decode("latin-1")
    return re.sub(r"\s+", "", text)


class InteractiveOnAConsole(PortOnAPty):
    """Wine makes a pseudo-terminal on standard input its console: keys go in
    on its master, the frames come out on the line."""

    def start(self, arguments):
        self.console, console_slave = pty.openpty()
        self.addCleanup(os.close, self.console)
        session = subprocess.Popen(
            OPTIONS.emulator + [OPTIONS.domectl, "interactive"] + arguments,
            stdin=console_slave, stdout=console_slave, stderr=console_slave,
            start_new_session=True)
        os.close(console_slave)
        self.addCleanup(lambda: session.poll() is None and session.kill())
        self.screen = read_until(self.console, b"",
                                 lambda data: "framestoCOM1" in shown_text(data), session)
        self.assertIn("domectlinteractive,address", shown_text(self.screen))
        return session

    def finish(self, session):
        status = session.wait(timeout=120)
        self.screen = read_until(self.console, self.screen, lambda data: False, session)
        return status

    def test_keys_from_the_console_become_frames_on_the_line(self):
        session = self.start(["--address", "10", "--port", "COM1"])
        os.write(self.console, b"3" + LEFT)
        # Address 10: preset 3, then the idle tilt's stop and the pan,
        # repeated every 100 ms while it is held.
        start = bytes.fromhex("0A B6 40  0A 86 70  0A C0 81 31 84")
        west = bytes.fromhex("0A C0 81 31 84")
        stop = bytes.fromhex("0A 83 73")
        sent = read_until(self.master, b"", lambda data: len(data) >= len(start) + 3 * len(west),
                          session)
        os.write(self.console, b"q")
        self.assertEqual(self.finish(session), 0, self.screen)
        sent += self.read_line(0)

        self.assertEqual(sent[: len(start)].hex(" "), start.hex(" "))
        self.assertEqual(sent[-len(stop):].hex(" "), stop.hex(" "), "q stops the pan")
        middle = sent[len(start): -len(stop)]
        self.assertGreaterEqual(len(middle), 3 * len(west))
        self.assertEqual(middle.hex(" "), (west * (len(middle) // len(west))).hex(" "))
        # The status line shows the last frames sent.
        self.assertIn("0AC0813184", shown_text(self.screen))

    def test_space_stops_everything_and_ctrl_c_stops_the_dome_and_ends_it(self):
        session = self.start(["--port", "COM1"])
        os.write(self.console, b"I")
        sent = read_until(self.master, b"", lambda data: len(data) >= 3, session)
        self.assertEqual(sent.hex(" "), "01 91 6e", "I opens the iris")
        os.write(self.console, b" ")
        sent = read_until(self.master, b"", lambda data: len(data) >= 9, session)
        self.assertEqual(sent.hex(" "), "01 83 7c 01 86 79 01 92 6d", "space stops everything")
        os.write(self.console, LEFT)
        # The tilt is known to rest already: the pan alone.
        sent = read_until(self.master, b"", lambda data: len(data) >= 5, session)
        self.assertEqual(sent[:5].hex(" "), "01 c0 81 31 8d")
        # Wine's console leaves the terminal's own Ctrl-C handling on, so a
        # typed 0x03 never reaches it; SIGINT is what Wine turns into Ctrl-C.
        session.send_signal(signal.SIGINT)
        self.assertEqual(self.finish(session), 0, self.screen)
        sent = self.read_line(0)
        self.assertEqual(sent[-3:].hex(" "), "01 83 7c", "leaving stops the pan")

    def test_tab_and_shift_tab_switch_domes_stopping_the_one_left(self):
        session = self.start(["--address", "1,2", "--port", "COM1"])
        os.write(self.console, b"I")
        sent = read_until(self.master, b"", lambda data: len(data) >= 3, session)
        self.assertEqual(sent.hex(" "), "01 91 6e", "dome 1 opens its iris")
        os.write(self.console, b"\t")
        # Dome 1 is let go of: its axes (first seen now) and its iris.
        sent = read_until(self.master, b"", lambda data: len(data) >= 9, session)
        self.assertEqual(sent.hex(" "), "01 83 7c 01 86 79 01 92 6d")
        os.write(self.console, b"f")
        sent = read_until(self.master, b"", lambda data: len(data) >= 3, session)
        self.assertEqual(sent.hex(" "), "02 88 76", "dome 2 has the keys")
        os.write(self.console, b"\x1b[Z")
        sent = read_until(self.master, b"", lambda data: len(data) >= 9, session)
        self.assertEqual(sent.hex(" "), "02 83 7b 02 86 78 02 89 75", "Shift-Tab stops dome 2")
        os.write(self.console, b"3q")
        self.assertEqual(self.finish(session), 0, self.screen)
        self.assertEqual(self.read_line(3).hex(" "), "01 b6 49", "dome 1 has the keys again")
        self.assertIn("dome1|", shown_text(self.screen))

    def test_ctrl_d_is_a_key_too(self):
        session = self.start(["--port", "COM1"])
        os.write(self.console, b"f")
        sent = read_until(self.master, b"", lambda data: len(data) >= 3, session)
        self.assertEqual(sent.hex(" "), "01 88 77", "f focuses near")
        os.write(self.console, b"\x04")
        self.assertEqual(self.finish(session), 0, self.screen)
        self.assertEqual(self.read_line(9).hex(" "), "01 83 7c 01 86 79 01 89 76",
                         "leaving stops the axes and the focus")


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("suite", choices=["cli", "serial"])
    parser.add_argument("--domectl", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("--wine-prefix", required=True)
    parser.add_argument("--without-handle", required=True)
    parser.add_argument("emulator", nargs="+")
    OPTIONS = parser.parse_args()

    # The emulator creates the prefix on first use; the serial suite needs
    # it to exist before it maps a port.
    if not os.path.exists(os.path.join(OPTIONS.wine_prefix, ".initialised")):
        domectl(["--help"])

    if OPTIONS.suite == "cli":
        classes = [Info, Run, RunOnManyDomes, CommandLine, Decode, Listen,
                   InteractiveWithoutAConsole, ExitStatus, Library, Help]
    else:
        classes = [SerialLine, RunEndingEarly, RunStandardStreams, ListenOnTheLine, DecodeOnTheLine,
                   InteractiveOnAConsole]
    loader = unittest.TestLoader()
    suite = unittest.TestSuite(loader.loadTestsFromTestCase(c) for c in classes)
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
