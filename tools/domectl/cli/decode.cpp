// domectl decode: splits a raw capture of the line into frames.

#include <iostream>
#include <span>

#include "cli/subcommands.hpp"
#include "errors.hpp"
#include "line/frame_decoder.hpp"
#include "line/frame_describer.hpp"
#include "platform/input.hpp"

namespace domectl {

namespace {

struct DecodeOptions {
    std::string file = "-";
};

int run_decode(const DecodeOptions& options) {
    const std::string capture = read_all_input(options.file);
    std::ostream& out = std::cout;
    FrameDecoder decoder([&](const DecodedPiece& piece) {
        if (piece.kind == DecodedPiece::Kind::frame) {
            out << frame_line(piece.bytes) << '\n';
        } else {
            out << stray_line(piece.bytes, piece.offset) << '\n';
        }
    });
    decoder.feed(std::span(reinterpret_cast<const std::uint8_t*>(capture.data()), capture.size()));
    decoder.finish();
    out.flush();
    return EXIT_OK;
}

}  // namespace

Subcommand add_decode_subcommand(CLI::App& parent, const GlobalOptions& /*globals*/) {
    auto options = std::make_shared<DecodeOptions>();
    CLI::App* app = parent.add_subcommand(
        "decode", "Split a raw byte capture of the line into frames and describe them");
    app->add_option("FILE", options->file, "The capture; '-' or none for standard input");
    return {app, [options] { return run_decode(*options); }};
}

}  // namespace domectl
