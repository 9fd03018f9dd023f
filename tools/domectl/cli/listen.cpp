// SPDX-License-Identifier: Apache-2.0
// domectl listen: a dome simulator. Reads the line, or a capture, and shows
// what the domes on it would do with each frame.

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <span>

#include "cli/address_options.hpp"
#include "cli/line_reading.hpp"
#include "cli/output_buffer.hpp"
#include "cli/status_line.hpp"
#include "cli/subcommands.hpp"
#include "errors.hpp"
#include "line/dome_state.hpp"
#include "line/frame_decoder.hpp"
#include "line/frame_describer.hpp"
#include "platform/console.hpp"
#include "platform/standard_streams.hpp"

namespace domectl {

namespace {

struct ListenOptions {
    LineInputOptions input;
    std::optional<DomeAddress> address;
};

// The counts, then a field for each dome seen, as many as the width takes
// (0: no limit), and how many more there are.
std::string status_text(const DomeModel& model, std::size_t frames, std::size_t stray_bytes,
                        std::size_t width) {
    std::string text = "listening  " + std::to_string(frames) +
                       (frames == 1 ? " frame" : " frames") + ", " + std::to_string(stray_bytes) +
                       " stray";
    const std::vector<std::uint8_t> addresses = model.addresses();
    auto more = [&](std::size_t shown) {
        return "  |  +" + std::to_string(addresses.size() - shown) + " more";
    };
    std::size_t shown = 0;
    for (const std::uint8_t address : addresses) {
        const std::string field =
            "  |  " + std::to_string(address) + ": " + summarize(*model.state(address));
        const std::size_t after = shown + 1 == addresses.size() ? 0 : more(shown + 1).size();
        if (width != 0 && text.size() + field.size() + after > width) {
            break;
        }
        text += field;
        ++shown;
    }
    if (shown < addresses.size()) {
        text += more(shown);
    }
    return text;
}

int run_listen(const ListenOptions& options, const GlobalOptions& globals) {
    LineInput input = open_line_input(options.input, globals);
    watch_for_interrupts();
    watch_for_resizes();
    tell_pty_path(input, "dome listening");

    // The change lines scroll; on a terminal a status line stays below them.
    // They are written into a buffer that goes out before each redraw of it.
    StatusLine screen(std::cout, output_is_terminal());
    OutputBuffer out;
    DomeModel model;
    std::size_t frames = 0;
    std::size_t stray_bytes = 0;
    FrameDecoder decoder([&](const DecodedPiece& piece) {
        if (piece.kind == DecodedPiece::Kind::stray) {
            stray_bytes += piece.bytes.size();
            screen.erase();
            char* at = out.room(stray_line_room(piece.bytes.size()) + 1);
            at = put_stray_line(at, piece.bytes, piece.offset);
            *at++ = '\n';
            out.commit(at);
            return;
        }
        if (options.address && piece.bytes[0] != *options.address) {
            return;
        }
        ++frames;
        char* at = out.room(DomeModel::CHANGES_ROOM);
        char* end = model.put_changes(piece.bytes, at);
        if (end != at) {
            screen.erase();
            out.commit(end);
        }
    });
    auto show_status = [&] {
        out.flush();
        screen.show(status_text(model, frames, stray_bytes, screen.width()));
    };

    show_status();
    read_to_end(input, {[&](std::span<const std::uint8_t> bytes) {
                            decoder.feed(bytes);
                            show_status();
                            // A listing that cannot be written ends a live
                            // listen at once, not on Ctrl-C.
                            check_standard_output();
                        },
                        show_status,
                        [&] {
                            decoder.finish();
                            show_status();
                            screen.finish();
                        }});
    return EXIT_OK;
}

}  // namespace

Subcommand add_listen_subcommand(CommandSetup& parent, const GlobalOptions& globals) {
    auto options = std::make_shared<ListenOptions>();
    CommandSetup* app = parent.add_subcommand(
        "listen", "Act as the dome: read the line or a capture and show each change of state");
    CommandOption* pty = add_line_input_options(*app, options->input);
    add_address_option(*app, options->address,
                       "Only the dome at address N, 0 to 255; every address otherwise");
    app->footer(
        "One line per change of a dome's state: pan and tilt, zoom, focus, iris, the last\n"
        "preset code and the menu key sequence. Bytes that form no frame are listed with\n"
        "their offset. Ends at the end of the input, on Ctrl-C, or when the port's line\n"
        "hangs up. From a terminal it reads frames typed in hex (01 C0 81 31 8D).\n"
        "With --pty it is a dome without hardware: domectl run --port gets the path it\n"
        "prints, one run after another.");
    return {app, [options, pty, &globals] {
                options->input.pty = pty->given();
                return run_listen(*options, globals);
            }};
}

}  // namespace domectl
