// SPDX-License-Identifier: Apache-2.0
// Bytes seen on a line into the frame decoder, whole and cut anywhere: each
// way must give the same pieces. Pieces cover the stream in order with no
// gap, each holds the stream's own bytes, every frame is a frame (three
// bytes, or five with the speed prefix second, summing to zero), and noise
// comes in pieces of at most STRAY_PIECE_MAX, only the last of a run shorter.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "frames/frame_decoder.hpp"
#include "pieces.hpp"
#include "protocol/command_codes.hpp"
#include "protocol/frame.hpp"

namespace {

using domectl::DecodedPiece;
using domectl::FrameDecoder;

void fail(const char* what) { fuzz::fail("frame decoder", what); }

struct Piece {
    DecodedPiece::Kind kind;
    std::size_t offset;
    std::vector<std::uint8_t> bytes;

    bool operator==(const Piece&) const = default;
};

template <typename Pieces>
std::vector<Piece> decode(const Pieces& pieces) {
    std::vector<Piece> out;
    FrameDecoder decoder([&out](const DecodedPiece& piece) {
        out.push_back({piece.kind, piece.offset, {piece.bytes.begin(), piece.bytes.end()}});
    });
    for (const auto piece : pieces) {
        decoder.feed(piece);
    }
    decoder.finish();
    return out;
}

void check(std::span<const std::uint8_t> stream, const std::vector<Piece>& pieces) {
    std::size_t at = 0;
    bool after_full_stray = false;
    for (const Piece& piece : pieces) {
        if (piece.offset != at || piece.bytes.empty() ||
            piece.bytes.size() > stream.size() - at ||
            !std::equal(piece.bytes.begin(), piece.bytes.end(), stream.begin() + static_cast<std::ptrdiff_t>(at))) {
            fail("pieces do not cover the stream in order");
        }
        at += piece.bytes.size();
        if (piece.kind == DecodedPiece::Kind::frame) {
            const std::size_t length = piece.bytes.size();
            const bool speed = length == speed_dome::SPEED_FRAME_LENGTH &&
                               piece.bytes[1] == speed_dome::SPEED_PREFIX;
            const bool short_frame = length == speed_dome::SHORT_FRAME_LENGTH &&
                                     piece.bytes[1] != speed_dome::SPEED_PREFIX;
            if (!(speed || short_frame) || !speed_dome::sums_to_zero(piece.bytes)) {
                fail("a frame that is not one");
            }
            after_full_stray = false;
        } else {
            if (piece.bytes.size() > FrameDecoder::STRAY_PIECE_MAX) {
                fail("a stray piece past its limit");
            }
            if (!after_full_stray && &piece != &pieces.front() &&
                (&piece - 1)->kind == DecodedPiece::Kind::stray) {
                fail("a short stray piece followed by another");
            }
            after_full_stray = piece.bytes.size() == FrameDecoder::STRAY_PIECE_MAX;
        }
    }
    if (at != stream.size()) {
        fail("the pieces end before the stream");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> stream(data, size);
    const std::span<const std::uint8_t> all[] = {stream};
    const std::vector<Piece> whole = decode(all);
    check(stream, whole);

    if (decode(fuzz::pieces(stream)) != whole) {
        fail("pieces cut at random differ from whole");
    }
    std::vector<std::span<const std::uint8_t>> bytewise;
    for (std::size_t i = 0; i < size; ++i) {
        bytewise.push_back(stream.subspan(i, 1));
    }
    if (decode(bytewise) != whole) {
        fail("byte by byte differs from whole");
    }
    if (size <= fuzz::EVERY_CUT_MAX) {
        for (std::size_t cut = 1; cut < size; ++cut) {
            const std::span<const std::uint8_t> two[] = {stream.first(cut), stream.subspan(cut)};
            if (decode(two) != whole) {
                fail("a cut differs from whole");
            }
        }
    }
    return 0;
}
