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
import json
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

from wine_waits import LIMIT, completed_run, ended

OPTIONS = None


class Result:
    def __init__(self, completed):
        self.exit_status = completed.returncode
        self.out = (completed.stdout or b"").decode("latin-1").replace("\r\n", "\n")
        self.err = completed.stderr.decode("latin-1").replace("\r\n", "\n")


def domectl(arguments, stdin=b"", program=None, cwd=None):
    command = OPTIONS.emulator + [program or OPTIONS.domectl] + arguments
    return Result(completed_run(command, input=stdin, capture_output=True, cwd=cwd))


# Expected listings the C++ end-to-end tests check too, byte for byte.
GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "golden")


def golden(name):
    with open(os.path.join(GOLDEN, name), encoding="ascii", newline="") as file:
        return file.read()


def golden_bytes(name):
    with open(os.path.join(GOLDEN, name), "rb") as file:
        return file.read()


# What every layer of tests expects of the driver: its models, its
# capabilities and worked frames for dome 1 (the C++ tests read it too).
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                       os.pardir, "tests", "support", "expected.json"), encoding="utf-8") as table:
    EXPECTED = json.load(table)
FRAME = {frame["name"]: bytes.fromhex(frame["hex"]) for frame in EXPECTED["frames"]}
LISTED = {frame["name"]: frame["listing"] + "\n" for frame in EXPECTED["frames"]}


def frames(*names):
    """The hex of these worked frames one after the other, as a line carries them."""
    return b"".join(FRAME[name] for name in names).hex(" ")


def windows_path(path):
    """A Linux path as Windows programs see it under Wine: drive Z: is /."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# The reason is the system's message, which differs between Windows and
# Wine; it must be one line, without the message's own period and line end.
REASON = r"[^\r\n]*[^.\s\r\n]\n$"

# The sample tour; "Pan" and "Tilt" are the driver's own trace lines.
TOUR_LISTING = golden("tour.txt")
# Two domes and some noise, and what listen makes of it.
LISTEN_CAPTURE = golden_bytes("listen_capture.bin")
ADDRESS_2 = golden("listen_address_2.txt")

# The command-line cases both runners play (cases/README.md tells their form).
CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "cases")
PLACE = re.compile(r"\{(dir|examples|driver|not_a_driver)\}((?:/[^/\s:'{}]+)*)"
                   r"|\{reason(?::[^}]*)?\}")


def content(value):
    """A case's CONTENT as bytes: a string (its characters are the bytes),
    hex, a golden file, a repeat, or a list of those."""
    if isinstance(value, str):
        return value.encode("latin-1")
    if isinstance(value, list):
        return b"".join(content(piece) for piece in value)
    if "repeat" in value:
        return content(value["repeat"]) * value["times"]
    if "hex" in value:
        return bytes.fromhex(value["hex"])
    return golden_bytes(value["golden"])


def placed(text, directory, pattern=False):
    """text with its places filled in as Windows programs name them; with
    pattern, a regular expression in which a {reason} is any one-line one."""
    roots = {"dir": directory, "examples": OPTIONS.examples, "driver": OPTIONS.driver}
    out, last = "", 0
    for match in PLACE.finditer(text):
        literal = text[last:match.start()]
        out += re.escape(literal) if pattern else literal
        if match.group(1) is None:
            if not pattern:
                raise ValueError(f"a reason in {text!r}, which is not an expected text")
            out += REASON[:-3]
        else:
            parts = [part for part in match.group(2).split("/") if part]
            name = windows_path(os.path.join(roots[match.group(1)], *parts))
            out += re.escape(name) if pattern else name
        last = match.end()
    literal = text[last:]
    return out + (re.escape(literal) if pattern else literal)


def expected_texts(value):
    values = value if isinstance(value, list) else [value]
    return [content(v).decode("latin-1") for v in values]


class CommandLineCase(unittest.TestCase):
    """One case of cases/*.json: domectl.exe run as a user runs it."""

    def check(self, what, actual, case, stream, directory):
        # A stream the case does not name must stay empty.
        if stream in case or not any(stream + end in case for end in ("_starts", "_has")):
            wanted = content(case.get(stream, "")).decode("latin-1")
            self.assertTrue(re.fullmatch(placed(wanted, directory, True), actual, re.S),
                            f"{what} is {actual!r}, not {wanted!r}")
        for text in expected_texts(case.get(stream + "_starts", [])):
            self.assertTrue(re.match(placed(text, directory, True), actual),
                            f"{what} is {actual!r}, not starting {text!r}")
        for text in expected_texts(case.get(stream + "_has", [])):
            self.assertTrue(re.search(placed(text, directory, True), actual),
                            f"{what} is {actual!r}, without {text!r}")
        if stream + "_lacks" in case:
            self.assertNotIn(case[stream + "_lacks"], actual, what)

    def play(self, case):
        with tempfile.TemporaryDirectory(prefix="domectl-") as directory:
            for name, value in case.get("files", {}).items():
                with open(os.path.join(directory, name), "wb") as file:
                    file.write(content(value))
            command = OPTIONS.emulator + [OPTIONS.domectl] + [
                placed(argument, directory) for argument in case.get("args", [])]
            stdin = content(case.get("stdin", ""))
            with tempfile.TemporaryFile() as input_file:
                streams = {"input": stdin}
                if case.get("stdin_from") == "file":
                    input_file.write(stdin)
                    input_file.seek(0)
                    streams = {"stdin": input_file}
                full = open("/dev/full", "wb") if case.get("stdout_to") == "full" else None
                try:
                    completed = completed_run(command, stdout=full or subprocess.PIPE,
                                              stderr=subprocess.PIPE, **streams)
                finally:
                    if full:
                        full.close()
            result = Result(completed)
            self.assertEqual(result.exit_status, case["status"], result.err)
            self.check("standard output", result.out, case, "stdout", directory)
            self.check("standard error", result.err, case, "stderr", directory)


def case_keys():
    """The keys a case may have: the first column of the key table in the
    cases' README, the one place they are written."""
    with open(os.path.join(CASES, "README.md"), encoding="utf-8") as file:
        readme = file.read()
    keys = set()
    for cell in re.findall(r"\n\| (`[a-z_]+`(?:, `[a-z_]+`)*) \|", readme):
        keys.update(re.findall(r"`([a-z_]+)`", cell))
    assert {"name", "status"} <= keys, "cases/README.md: no key table"
    return keys


KEYS = case_keys()


def case_classes():
    """A TestCase class for each file of cases, with a test for each case
    the Wine runner plays."""
    classes = []
    for file_name in sorted(os.listdir(CASES)):
        if not file_name.endswith(".json"):
            continue
        with open(os.path.join(CASES, file_name), encoding="utf-8") as file:
            cases = json.load(file)["cases"]
        stem = file_name[:-len(".json")]
        methods = {}
        for case in cases:
            # A mistyped key would leave a stream unchecked.
            unknown = set(case) - KEYS
            assert not unknown, f"{file_name}: {case['name']!r} has the unknown keys {unknown}"
            if case.get("only", "windows") != "windows":
                continue
            name = "test_" + re.sub(r"\W", "_", case["name"])
            assert name not in methods, f"two cases named {case['name']!r} in {file_name}"

            def test(self, case=case):
                self.play(case)

            methods[name] = test
        classes.append(type("Cases_" + stem, (CommandLineCase,), methods))
    return classes


class Help(unittest.TestCase):
    def test_of_a_command_is_its_own_help(self):
        help_run = domectl(["help", "run"])
        self.assertEqual(help_run.exit_status, 0, help_run.err)
        self.assertEqual(help_run.out, domectl(["run", "--help"]).out)


class Library(unittest.TestCase):
    def test_the_default_is_the_dll_beside_domectl_not_in_the_working_directory(self):
        with tempfile.TemporaryDirectory(prefix="domectl-") as directory:
            # From elsewhere, the copy beside the program is found.
            result = domectl(["run"], b"iris -1\n", cwd=directory)
            self.assertEqual(result.exit_status, 0, result.err)
            self.assertEqual(result.out, LISTED["IRIS_MINUS"])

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
                    self.assertEqual(result.out, LISTED["IRIS_MINUS"])


# Address 10 puts 0x0A, a line feed, in every frame: a line that translated
# bytes would turn it into 0D 0A.
LINE_SCRIPT = b"move 0 0 0\nmove -5000 0 0\nfocus 1\npreset-a 3\niris -1\n"
LINE_BYTES = bytes.fromhex("0A 83 73  0A 86 70  0A C0 81 31 84  0A 87 6F  0A B6 40  0A 90 66")
LINE_ECHO = (
    "0A 83 73  address 10  PAN_STOP\n"
    "0A 86 70  address 10  TILT_STOP\n"
    # The driver's trace as it hands the frame over; the frame once written.
    "Pan\n"
    "0A C0 81 31 84  address 10  PAN_WEST speed 49\n"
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
    completed = completed_run(OPTIONS.emulator + list(arguments), capture_output=True)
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
        while len(data) < expected_length and select.select([self.master], [], [], LIMIT)[0]:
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
        self.assertEqual(self.read_line(6).hex(" "), frames("FOCUS_PLUS", "FOCUS_STOP"))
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
        started = bytes.fromhex(frames("TILT_STOP", "PAN_WEST_49") + " 02 87 77")
        sent = read_until(self.master, b"", lambda data: len(data) >= len(started), run)
        self.assertEqual(sent.hex(" "), started.hex(" "))
        # Wine passes SIGINT on as Ctrl-C.
        run.send_signal(signal.SIGINT)
        self.assertEqual(ended(run), 130, run.stderr.read())
        sent += self.read_line(0)
        self.assertEqual(sent.hex(" "), started.hex(" ") + " " + frames("PAN_STOP") + " 02 89 75")
        run.stdout.close()
        run.stderr.close()


# What a dome makes of the sample tour, change by change.
TOUR_STATES = golden("tour_states.txt")


def wait_for(condition, what):
    deadline = time.monotonic() + LIMIT
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"gave up waiting {LIMIT} s for {what}")
        time.sleep(0.05)


def read_until(fd, data, done, process):
    """Reads fd onto data until done(data) holds, or the process has ended
    and nothing more comes. Fails with the bytes read when neither happens
    within LIMIT."""
    deadline = time.monotonic() + LIMIT
    while not done(data):
        if time.monotonic() > deadline:
            raise AssertionError(f"waited {LIMIT} s in vain; read so far {data!r}")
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
                    completed = completed_run(
                        OPTIONS.emulator + [OPTIONS.without_handle, missing,
                                            windows_path(OPTIONS.domectl), "run", "--port",
                                            "COM1", windows_path(script)],
                        capture_output=True)
                    result = Result(completed)
                    self.assertEqual((result.exit_status, result.out, result.err), (0, out, err))
                    self.assertEqual(self.read_line(11).hex(" "),
                                     frames("TILT_STOP", "PAN_WEST_49", "PAN_STOP"))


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
        self.assertEqual(ended(listen), 0)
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
        self.assertEqual(ended(listen), 0)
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
            self.assertEqual(lines_of(heard), LISTED["PAN_STOP"])
            os.write(self.master, b"\x81\x31\x8d\x01\xc0\x81\x31\x8d\x0a\x87\x6f")
            expected = (LISTED["PAN_STOP"] + LISTED["PAN_WEST_49"] * 2 +
                        "0A 87 6F  address 10  FOCUS_PLUS\n")
            heard = self.hear_text(decode, heard, "FOCUS_PLUS\n")
            decode.send_signal(signal.SIGINT)
            self.assertEqual(ended(decode), 0)
            heard += decode.stdout.read()
            self.assertEqual(lines_of(heard), expected)
            with open(saved, "rb") as file:
                self.assertEqual(file.read().hex(" "),
                                 frames("PAN_STOP", "PAN_WEST_49", "PAN_WEST_49") + " 0a 87 6f")

    def ends_when_the_line_hangs_up(self, command, listing):
        process = self.start_command([command, "--port", "COM1"])
        os.write(self.master, b"\x01\x83\x7c")
        heard = self.hear_text(process, b"", listing)
        self.hang_up()
        self.assertEqual(ended(process), 1)
        heard += process.stdout.read()
        self.assertEqual(lines_of(heard), listing)
        self.assertEqual(lines_of(process.stderr.read()), "domectl: COM1: line hung up\n")

    def test_a_line_that_hangs_up_ends_decode(self):
        self.ends_when_the_line_hangs_up("decode", LISTED["PAN_STOP"])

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

    @classmethod
    def setUpClass(cls):
        # The first keys a Wine console takes from a terminal at times come
        # 10 s late; that is Wine's set-up, not a test's wait, and a session
        # quit with a key here takes it.
        console, console_slave = pty.openpty()
        session = subprocess.Popen(OPTIONS.emulator + [OPTIONS.domectl, "interactive"],
                                   stdin=console_slave, stdout=console_slave,
                                   stderr=console_slave, start_new_session=True)
        os.close(console_slave)
        try:
            deadline = time.monotonic() + 60
            screen = b""
            while session.poll() is None and time.monotonic() < deadline:
                if "domectlinteractive" in shown_text(screen):
                    os.write(console, b"q")
                if select.select([console], [], [], 0.2)[0]:
                    try:
                        screen += os.read(console, 4096)
                    except OSError:
                        break
            if session.poll() is None:
                session.kill()
                raise AssertionError(f"a first interactive session did not end: {screen!r}")
        finally:
            session.wait()
            os.close(console)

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
        # Until the console's terminal is raw, a key would wait for a line end.
        wait_for(lambda: termios.tcgetattr(self.console)[3] & termios.ICANON == 0,
                 "the console's terminal set raw")
        return session

    def finish(self, session):
        status = ended(session)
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
        self.assertEqual(sent.hex(" "), frames("IRIS_PLUS"), "I opens the iris")
        os.write(self.console, b" ")
        sent = read_until(self.master, b"", lambda data: len(data) >= 9, session)
        self.assertEqual(sent.hex(" "), frames("PAN_STOP", "TILT_STOP", "IRIS_STOP"),
                         "space stops everything")
        os.write(self.console, LEFT)
        # The tilt is known to rest already: the pan alone.
        sent = read_until(self.master, b"", lambda data: len(data) >= 5, session)
        self.assertEqual(sent[:5].hex(" "), frames("PAN_WEST_49"))
        # Wine's console leaves the terminal's own Ctrl-C handling on, so a
        # typed 0x03 never reaches it; SIGINT is what Wine turns into Ctrl-C.
        session.send_signal(signal.SIGINT)
        self.assertEqual(self.finish(session), 0, self.screen)
        sent = self.read_line(0)
        self.assertEqual(sent[-3:].hex(" "), frames("PAN_STOP"), "leaving stops the pan")

    def test_tab_and_shift_tab_switch_domes_stopping_the_one_left(self):
        session = self.start(["--address", "1,2", "--port", "COM1"])
        os.write(self.console, b"I")
        sent = read_until(self.master, b"", lambda data: len(data) >= 3, session)
        self.assertEqual(sent.hex(" "), frames("IRIS_PLUS"), "dome 1 opens its iris")
        os.write(self.console, b"\t")
        # Dome 1 is let go of: its axes (first seen now) and its iris.
        sent = read_until(self.master, b"", lambda data: len(data) >= 9, session)
        self.assertEqual(sent.hex(" "), frames("PAN_STOP", "TILT_STOP", "IRIS_STOP"))
        os.write(self.console, b"f")
        sent = read_until(self.master, b"", lambda data: len(data) >= 3, session)
        self.assertEqual(sent.hex(" "), "02 88 76", "dome 2 has the keys")
        os.write(self.console, b"\x1b[Z")
        sent = read_until(self.master, b"", lambda data: len(data) >= 9, session)
        self.assertEqual(sent.hex(" "), "02 83 7b 02 86 78 02 89 75", "Shift-Tab stops dome 2")
        os.write(self.console, b"3q")
        self.assertEqual(self.finish(session), 0, self.screen)
        self.assertEqual(self.read_line(3).hex(" "), frames("PRESET_A_3"),
                         "dome 1 has the keys again")
        self.assertIn("dome1|", shown_text(self.screen))

    def test_ctrl_d_is_a_key_too(self):
        session = self.start(["--port", "COM1"])
        os.write(self.console, b"f")
        sent = read_until(self.master, b"", lambda data: len(data) >= 3, session)
        self.assertEqual(sent.hex(" "), frames("FOCUS_MINUS"), "f focuses near")
        os.write(self.console, b"\x04")
        self.assertEqual(self.finish(session), 0, self.screen)
        self.assertEqual(self.read_line(9).hex(" "), frames("PAN_STOP", "TILT_STOP", "FOCUS_STOP"),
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
        # Making a prefix takes a minute; that is set-up, not a test's wait.
        subprocess.run(OPTIONS.emulator + [OPTIONS.domectl, "--help"], capture_output=True,
                       timeout=300)

    if OPTIONS.suite == "cli":
        classes = case_classes() + [Help, Library]
    else:
        classes = [SerialLine, RunEndingEarly, RunStandardStreams, ListenOnTheLine, DecodeOnTheLine,
                   InteractiveOnAConsole]
    loader = unittest.TestLoader()
    suite = unittest.TestSuite(loader.loadTestsFromTestCase(c) for c in classes)
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
