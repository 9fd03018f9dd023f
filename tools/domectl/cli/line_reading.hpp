// SPDX-License-Identifier: Apache-2.0
#pragma once
// The reading loop of the commands that take in the line's bytes (decode,
// listen), from a port, a capture or standard input.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "cli/subcommands.hpp"
#include "platform/console.hpp"
#include "platform/raw_file.hpp"
#include "platform/serial_port.hpp"

namespace domectl {

// Where decode and listen read the line's bytes from, and where they keep
// them.
struct LineInputOptions {
    std::optional<std::string> port;
    SerialPortOptions line;
    std::string file = "-";
    std::optional<std::string> save;
    // --pty: a pseudo-terminal of domectl's own, with a link to it when
    // pty_link is not empty.
    bool pty = false;
    std::string pty_link;
};

// --port LINE (and --rs485), --pty [LINK], FILE (the three exclude each
// other) and --save FILE. Returns --pty, whose count says it was given.
CommandOption* add_line_input_options(CommandSetup& app, LineInputOptions& options);

struct LineInput {
    std::unique_ptr<ByteSource> source;
    std::optional<RawFile> save;
    // With --pty: what a host gives --port, and the device behind a link.
    std::string pty_path;
    std::string pty_device;
};

// The port, set up as the driver announces the line (as run writes it), a
// pseudo-terminal made here, or else the capture FILE ("-": standard input;
// a terminal there is read as frames typed in hex, which standard error
// says), and the file to keep the bytes in. Throws IoError.
LineInput open_line_input(const LineInputOptions& options, const GlobalOptions& globals);

// "dome listening on /dev/pts/7: domectl run --port /dev/pts/7 ...", on
// standard error, for a --pty line; what names the reader.
void tell_pty_path(const LineInput& input, const std::string& reader);

struct LineReading {
    // Each read's bytes, after they went to save.
    std::function<void(std::span<const std::uint8_t>)> take;
    // Whenever no more bytes are there at once, and after each quiet wait:
    // the moment to let out what was made of them, so that a live line is
    // shown as it comes while a file is read in large pieces, and to draw a
    // resized terminal's status line anew.
    std::function<void()> idle;
    // Once at the end, however it came: what the bytes left undecided.
    std::function<void()> finish;
};

// Reads the source to its end, or until Ctrl-C. A line that hangs up throws
// IoError, as any failure to read does, once finish has run.
void read_to_end(LineInput& input, const LineReading& reading);

}  // namespace domectl
