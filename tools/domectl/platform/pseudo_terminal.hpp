// SPDX-License-Identifier: Apache-2.0
#pragma once
// A pseudo-terminal pair that stands in for a line: a host opens its far
// end by path, as it would a serial adapter, and what it writes is read at
// the near end. listen --pty is a dome without hardware this way. Each
// platform has its own, in platform/<os>/pseudo_terminal.cpp.

#include <memory>
#include <optional>
#include <string>

#include "platform/byte_source.hpp"

namespace domectl {

struct PseudoTerminalLine {
    // The near end. It keeps the far end open too, so that a host closing
    // it is not the end of the line; destroying it removes the link.
    std::unique_ptr<ByteSource> source;
    // What a host opens: the link when one was asked for, else the device.
    std::string path;
    // The device itself (/dev/pts/7).
    std::string device;
};

// Makes the pair, the far end raw, with a symbolic link to it at link when
// given (a file already there is refused). Throws IoError; UsageError where
// the platform has no pseudo-terminals.
PseudoTerminalLine open_pseudo_terminal(const std::optional<std::string>& link);

}  // namespace domectl
