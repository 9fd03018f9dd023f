#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""domectl ports on a made-up machine, and the bash completion that uses it.

    ports_test.py --domectl PATH --completion tools/domectl/completion/domectl.bash

The machine is a folder standing in for / (DOMECTL_DEVICE_ROOT), with the
sysfs links and /dev nodes of an FTDI adapter that udev gave a stable name,
an Arduino on cdc_acm, three UARTs, a ttyS that the 8250 driver only keeps a
place for, one with no /dev node and a virtual console. The completion is
loaded into bash as bash-completion loads it and asked for the words of
command lines as typed.
"""

import argparse
import os
import subprocess
import sys
import tempfile

BY_ID = "usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0"

LISTING = (f"/dev/ttyACM0  (Arduino Uno, cdc_acm)\n"
           f"/dev/ttyS0  (serial)\n"
           f"/dev/ttyS2  (serial)\n"
           f"/dev/ttyS10  (serial)\n"
           f"/dev/serial/by-id/{BY_ID}  (/dev/ttyUSB0: FT232R USB UART, ftdi_sio)\n")

PLAIN = ["/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyS2", "/dev/ttyS10", f"/dev/serial/by-id/{BY_ID}",
         "/dev/ttyUSB0"]


def link(root, path, target):
    os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
    os.symlink(target, os.path.join(root, path))


def write(root, path, text=""):
    os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
    with open(os.path.join(root, path), "w") as file:
        file.write(text)


def device(root, tty, path, driver, subsystem):
    """A device in sysfs with its driver and bus, and the tty under it."""
    link(root, f"{path}/driver", os.path.join(root, "sys/bus", subsystem, "drivers", driver))
    link(root, f"{path}/subsystem", os.path.join(root, "sys/bus", subsystem))
    os.makedirs(os.path.join(root, f"{path}/tty/{tty}"))
    link(root, f"{path}/tty/{tty}/device", "../..")
    link(root, f"sys/class/tty/{tty}", os.path.join(root, f"{path}/tty/{tty}"))


def make_machine(root):
    usb = "sys/devices/pci0000:00/0000:00:14.0/usb1"
    write(root, f"{usb}/1-1/product", "FT232R USB UART\n")
    device(root, "ttyUSB0", f"{usb}/1-1/1-1:1.0/ttyUSB0", "ftdi_sio", "usb-serial")
    write(root, f"{usb}/1-2/product", "Arduino Uno\n")
    device(root, "ttyACM0", f"{usb}/1-2/1-2:1.0", "cdc_acm", "usb")
    for number in (0, 2, 10, 3):
        # Since Linux 6.5 a port device of the serial-base bus sits between.
        uart = f"sys/devices/pnp0/00:0{number % 10}{number}"
        link(root, f"{uart}/driver", os.path.join(root, "sys/bus/pnp/drivers/serial"))
        link(root, f"{uart}/subsystem", os.path.join(root, "sys/bus/pnp"))
        device(root, f"ttyS{number}", f"{uart}/port.{number}", "port", "serial-base")
    device(root, "ttyS1", "sys/devices/platform/serial8250", "serial8250", "platform")
    os.makedirs(os.path.join(root, "sys/devices/virtual/tty/tty0"))
    link(root, "sys/class/tty/tty0", os.path.join(root, "sys/devices/virtual/tty/tty0"))
    for node in ("ttyUSB0", "ttyACM0", "ttyS0", "ttyS1", "ttyS2", "ttyS10", "tty0"):
        write(root, f"dev/{node}")
    link(root, f"dev/serial/by-id/{BY_ID}", "../../ttyUSB0")


def completion(script, words, environment):
    """The words bash's completion offers for a command line whose last
    word is being typed, with the completion loaded as bash-completion
    loads it."""
    line = " ".join(f"'{word}'" for word in words)
    program = f"""
source '{script}'
complete -p domectl >/dev/null || exit 3
COMP_WORDS=({line})
COMP_CWORD={len(words) - 1}
_domectl
printf '%s\\n' "${{COMPREPLY[@]}}"
"""
    result = subprocess.run(["bash", "--norc", "-c", program], capture_output=True, text=True,
                            env=environment, timeout=30)
    return result.returncode, sorted(line for line in result.stdout.splitlines() if line)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--domectl", required=True)
    parser.add_argument("--completion", required=True)
    arguments = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        root = os.path.join(scratch, "machine")
        make_machine(root)
        bin_dir = os.path.join(scratch, "bin")
        os.makedirs(bin_dir)
        os.symlink(os.path.abspath(arguments.domectl), os.path.join(bin_dir, "domectl"))
        environment = dict(os.environ, DOMECTL_DEVICE_ROOT=root,
                           PATH=bin_dir + os.pathsep + os.environ["PATH"])

        for options, expected in [([], LISTING), (["--plain"], "".join(f"{p}\n" for p in PLAIN))]:
            result = subprocess.run(["domectl", "ports", *options], capture_output=True, text=True,
                                    env=environment, timeout=30)
            if (result.returncode, result.stdout, result.stderr) != (0, expected, ""):
                failures.append(f"ports {options}: status {result.returncode}, listed\n{result.stdout}"
                                f"not\n{expected}errors {result.stderr!r}")
        empty = os.path.join(scratch, "empty")
        os.makedirs(empty)
        result = subprocess.run(["domectl", "ports"], capture_output=True, text=True,
                                env=dict(environment, DOMECTL_DEVICE_ROOT=empty), timeout=30)
        if result.returncode != 0 or result.stdout != "" or "no serial ports found" not in result.stderr:
            failures.append(f"ports with none: {result.returncode} {result.stdout!r} {result.stderr!r}")

        commands = ["decode", "help", "info", "interactive", "listen", "onvif", "ports", "run",
                    "serve"]
        cases = [
            (["domectl", ""], commands),
            (["domectl", "li"], ["listen"]),
            (["domectl", "--library", "x.so", "r"], ["run"]),
            (["domectl", "help", "p"], ["ports"]),
            (["domectl", "run", "--p"], ["--params", "--port"]),
            (["domectl", "--library", "x.so", "listen", "--p"], ["--port", "--pty"]),
            (["domectl", "run", "--port", ""], sorted(PLAIN)),
            (["domectl", "interactive", "--port", "/dev/serial/"], [f"/dev/serial/by-id/{BY_ID}"]),
            (["domectl", "run", "--trace", "=", "h"], ["hide"]),
            (["domectl", "run", "--trace", ""], ["hide", "mark", "show"]),
        ]
        for words, expected in cases:
            status, offered = completion(os.path.abspath(arguments.completion), words, environment)
            if status != 0 or offered != expected:
                failures.append(f"completing {words}: status {status}, offered {offered}, not {expected}")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
