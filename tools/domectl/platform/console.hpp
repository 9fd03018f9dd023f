// SPDX-License-Identifier: Apache-2.0
#pragma once
// What listen and interactive need of the platform: Ctrl-C noticed rather
// than fatal, input that can be waited on with a timeout, and the keyboard
// in raw mode. Each platform has its own, in platform/<os>/console.cpp.

#include <memory>
#include <string>

#include "platform/byte_source.hpp"

namespace domectl {

// From here on Ctrl-C (and a request to terminate or a hang-up) only sets
// a flag, so that a subcommand can finish its output and put the terminal back.
void watch_for_interrupts();
bool interrupted();
// The exit status that tells how domectl was interrupted, as a shell shows a
// signal's: 130 for Ctrl-C (SIGINT), 143 for SIGTERM, 129 for a hang-up; 0
// while not interrupted.
int interruption_status();
// With watch_for_interrupts: a reader of standard output that goes away
// (SIGPIPE) interrupts too, instead of ending domectl on the spot; for
// commands that must stop the domes before they go.
void watch_for_broken_pipes();
// Waits for the time given, or less when interrupted; false then.
bool pause_unless_interrupted(std::chrono::milliseconds duration);

bool output_is_terminal();
bool input_is_terminal();
// What ends the input typed at a terminal: "Ctrl-D", or Windows' own.
std::string end_of_input_keys();
// The width of the terminal domectl's own output goes to (asked of that
// stream, then of standard error, then of the controlling terminal: while
// the driver's trace is captured, descriptor 1 is a pipe); 0 when it is not
// known.
int terminal_columns();
// From here on a resized terminal wakes whatever waits (a read, a pause),
// so that the status line is drawn again at its new width. Nothing on a
// platform that redraws without it.
void watch_for_resizes();

// "-" is standard input. Throws IoError naming the file and the reason.
std::unique_ptr<ByteSource> open_byte_source(const std::string& path);

// Standard input as a keyboard: every key at once, no echo, Ctrl-C as a
// byte (0x03); output is left as it was. Reads end when the terminal hangs
// up. Destroying it puts back the settings it found. Throws UsageError when
// standard input is not a terminal, IoError when it cannot be set up.
std::unique_ptr<ByteSource> open_keyboard();

}  // namespace domectl
