// SPDX-License-Identifier: Apache-2.0
// domectl decode: splits the line's bytes into frames, from a capture or
// live from a port, and lists them as they are decoded.

#include <charconv>
#include <chrono>
#include <memory>
#include <optional>
#include <span>

#include "cli/line_reading.hpp"
#include "cli/output_buffer.hpp"
#include "cli/subcommands.hpp"
#include "errors.hpp"
#include "line/frame_decoder.hpp"
#include "line/frame_describer.hpp"
#include "platform/console.hpp"

namespace domectl {

namespace {

using Clock = std::chrono::steady_clock;

struct DecodeOptions {
    LineInputOptions input;
    bool timestamps = false;
};

// "   12.345  ": milliseconds since the first byte, three decimals, a fixed
// width up to 100 s.
constexpr std::size_t STAMP_ROOM = 32;
// Writes at out without a terminating zero and returns the position after the last character, so
// calls can be chained. The caller must have STAMP_ROOM characters free. For 12345 microseconds
// the whole part is 12, padded with three spaces, and the fraction is 345.
char* put_stamp(char* out, Clock::duration since_first) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since_first).count();
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof digits, micros / 1000).ptr;
    // Pads to five columns. A longer number is written in full and pushes the rest of its line to
    // the right.
    for (auto width = end - digits; width < 5; ++width) {
        *out++ = ' ';
    }
    for (const char* digit = digits; digit != end; ++digit) {
        *out++ = *digit;
    }
    // The digits are taken one by one to keep leading zeros: 45 microseconds gives 0, 4 and 5, so
    // ".045".
    const auto fraction = static_cast<int>(micros % 1000);
    *out++ = '.';
    *out++ = static_cast<char>('0' + fraction / 100);
    *out++ = static_cast<char>('0' + fraction / 10 % 10);
    *out++ = static_cast<char>('0' + fraction % 10);
    *out++ = ' ';
    *out++ = ' ';
    return out;
}

int run_decode(const DecodeOptions& options, const GlobalOptions& globals) {
    LineInput input = open_line_input(options.input, globals);
    watch_for_interrupts();
    tell_pty_path(input, "decoding");

    OutputBuffer out;
    std::optional<Clock::time_point> first_byte;
    Clock::time_point now;
    // This callback runs inside decoder.feed() and decoder.finish(), once for each piece, and
    // reads now, so stamp() has to run before either of them.
    FrameDecoder decoder([&](const DecodedPiece& piece) {
        const bool frame = piece.kind == DecodedPiece::Kind::frame;
        // Room is asked for the longest line this piece can need, stamp included. The line is then
        // written in place, and commit() gets the end actually reached.
        char* at = out.room(STAMP_ROOM + (frame ? frame_line_room(piece.bytes.size())
                                                : stray_line_room(piece.bytes.size())));
        // first_byte is set only when timestamps were asked for, so it also serves as the switch
        // for them.
        if (first_byte) {
            at = put_stamp(at, now - *first_byte);
        }
        at =
            frame ? put_frame_line(at, piece.bytes) : put_stray_line(at, piece.bytes, piece.offset);
        *at++ = '\n';
        out.commit(at);
    });
    // The clock is read once for each block of bytes, so the pieces completed by one block share a
    // stamp. The first block's time becomes zero.
    auto stamp = [&] {
        if (options.timestamps) {
            now = Clock::now();
            if (!first_byte) {
                first_byte = now;
            }
        }
    };
    read_to_end(input, {[&](std::span<const std::uint8_t> bytes) {
                            stamp();
                            decoder.feed(bytes);
                        },
                        [&] { out.flush(); },
                        [&] {
                            stamp();
                            // Finishing can still bring out pieces from bytes held back, so it
                            // comes before the last flush.
                            decoder.finish();
                            out.flush();
                        }});
    return EXIT_OK;
}

}  // namespace

Subcommand add_decode_subcommand(CommandSetup& parent, const GlobalOptions& globals) {
    // Shared because the parser fills the options after this function has returned, and the
    // returned callable reads them later still. It keeps them alive by its copy of the pointer,
    // whereas globals is held by reference and must outlive it.
    auto options = std::make_shared<DecodeOptions>();
    CommandSetup* app = parent.add_subcommand(
        "decode", "Split a raw byte capture of the line into frames and describe them");
    CommandOption* pty = add_line_input_options(*app, options->input);
    app->add_flag("--timestamps", options->timestamps,
                  "Start each line with the milliseconds since the first byte");
    app->footer(
        "Every frame is listed, repeats included, with its bytes in hex and what it means;\n"
        "bytes that form no frame are listed with their offset. Ends at the end of the\n"
        "input, on Ctrl-C, or when the port's line hangs up. From a terminal it reads\n"
        "frames typed in hex (01 C0 81 31 8D).");
    return {app, [options, pty, &globals] {
                // given() has its answer only after parsing, so it is asked when the command runs
                // and not while the options are being set up.
                options->input.pty = pty->given();
                return run_decode(*options, globals);
            }};
}

}  // namespace domectl
