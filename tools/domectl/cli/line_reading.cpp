// SPDX-License-Identifier: Apache-2.0
#include "cli/line_reading.hpp"

#include <array>
#include <chrono>
#include <iostream>
#include <vector>

#include "cli/port_option.hpp"
#include "errors.hpp"
#include "frames/frame_describer.hpp"
#include "host/announced_line_settings.hpp"
#include "host/driver_library.hpp"
#include "platform/pseudo_terminal.hpp"
#include "platform/serial_port.hpp"

namespace domectl {

namespace {

// Long enough that a quiet line costs nothing, short enough that Ctrl-C is
// seen at once where a signal does not cut the wait short.
constexpr std::chrono::milliseconds QUIET_WAIT(100);

// Frames typed at a terminal: nobody types a byte C0, so the text is read
// as hex, "01 C0 81 31 8D", "01c081318d" or "0x01 0xC0". Digits pair up
// within a word; a word's odd last digit is a byte of its own; a 0x that
// starts a word is passed over; anything else only parts words. A Ctrl-D
// or Ctrl-Z that reaches here ends it as the terminal's end of input does.
class TypedHexSource final : public ByteSource {
  public:
    explicit TypedHexSource(std::unique_ptr<ByteSource> text) : text_(std::move(text)) {}

    std::optional<std::size_t> read_some(std::span<std::uint8_t> into,
                                         std::chrono::milliseconds timeout) override {
        // A typed byte takes at least one character: the text fits.
        std::vector<std::uint8_t> text(into.size());
        const std::optional<std::size_t> count = text_->read_some(text, timeout);
        if (!count) {
            return finish(into);
        }
        std::size_t made = 0;
        for (std::size_t i = 0; i < *count; ++i) {
            if (text[i] == 0x04 || text[i] == 0x1A) {
                ended_ = true;
                break;
            }
            const int digit = hex_digit(static_cast<char>(text[i]));
            if ((text[i] == 'x' || text[i] == 'X') && half_ == 0 && digits_ == 1) {
                half_ = -1;
                digits_ = 0;
            } else if (digit < 0) {
                made += finish_word(into.subspan(made));
                digits_ = 0;
            } else if (half_ < 0) {
                half_ = digit;
                ++digits_;
            } else {
                into[made++] = static_cast<std::uint8_t>(half_ * 16 + digit);
                half_ = -1;
            }
        }
        if (ended_) {
            made += finish_word(into.subspan(made));
            return made == 0 ? std::nullopt : std::optional(made);
        }
        return made;
    }

  private:
    std::size_t finish_word(std::span<std::uint8_t> into) {
        if (half_ < 0 || into.empty()) {
            return 0;
        }
        into[0] = static_cast<std::uint8_t>(half_);
        half_ = -1;
        return 1;
    }
    std::optional<std::size_t> finish(std::span<std::uint8_t> into) {
        const std::size_t made = finish_word(into);
        return made == 0 ? std::nullopt : std::optional(made);
    }

    std::unique_ptr<ByteSource> text_;
    int half_ = -1;
    int digits_ = 0;  // of the word so far
    bool ended_ = false;
};

}  // namespace

CommandOption* add_line_input_options(CommandSetup& app, LineInputOptions& options) {
    auto* port = add_port_option(app, options.port, options.line, "The line to read");
    auto* pty = app.add_option("--pty", options.pty_link,
                               "Read a pseudo-terminal made here, as a dome on a line without "
                               "hardware; its path (or LINK, made to point at it) is what a "
                               "host gives --port")
                    ->value_optional()
                    ->type_name("[LINK]");
    auto* file = app.add_option("FILE", options.file, "A capture; '-' or none for standard input");
    port->excludes(file);
    pty->excludes(port)->excludes(file);
    app.add_option("--save", options.save,
                   "Keep the raw bytes read in FILE, to decode or replay later");
    return pty;
}

void tell_pty_path(const LineInput& input, const std::string& reader) {
    if (input.pty_path.empty()) {
        return;
    }
    std::cerr << reader << " on " << input.pty_path
              << (input.pty_path == input.pty_device ? "" : " (" + input.pty_device + ")")
              << ": domectl run --port " << input.pty_path << " ..." << std::endl;
}

LineInput open_line_input(const LineInputOptions& options, const GlobalOptions& globals) {
    LineInput input;
    if (options.port) {
        const DriverLibrary driver(driver_library_path(globals));
        input.source =
            open_serial_port(*options.port, announced_line_settings(driver), options.line);
    } else if (options.pty) {
        PseudoTerminalLine line = open_pseudo_terminal(
            options.pty_link.empty() ? std::nullopt : std::optional(options.pty_link));
        input.source = std::move(line.source);
        input.pty_path = line.path;
        input.pty_device = line.device;
    } else if (options.file == "-" && input_is_terminal()) {
        input.source = std::make_unique<TypedHexSource>(open_byte_source("-"));
        std::cerr << "reading frames typed in hex; " << end_of_input_keys() << " ends" << std::endl;
    } else {
        input.source = open_byte_source(options.file);
    }
    if (options.save) {
        input.save.emplace(*options.save);
    }
    return input;
}

namespace {

void read_all(LineInput& input, const LineReading& reading) {
    std::array<std::uint8_t, 65536> buffer{};
    // First a look whether more is there at once; only when not, a wait.
    std::chrono::milliseconds wait(0);
    while (!interrupted()) {
        const std::optional<std::size_t> count = input.source->read_some(buffer, wait);
        if (!count) {
            return;
        }
        if (*count == 0) {
            reading.idle();
            wait = QUIET_WAIT;
            continue;
        }
        wait = std::chrono::milliseconds(0);
        const std::span<const std::uint8_t> bytes(buffer.data(), *count);
        if (input.save) {
            input.save->write(bytes);
        }
        reading.take(bytes);
    }
}

}  // namespace

void read_to_end(LineInput& input, const LineReading& reading) {
    try {
        read_all(input, reading);
    } catch (const IoError&) {
        // A line that hung up: what it carried is listed before the reason.
        reading.finish();
        throw;
    }
    reading.finish();
}

}  // namespace domectl
