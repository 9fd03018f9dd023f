// SPDX-License-Identifier: Apache-2.0
// Splitting the line's bytes into frames, at once and as a stream.

#include "frames/frame_decoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <ostream>
#include <random>
#include <utility>
#include <vector>

namespace domectl {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = DecodedPiece::Kind;

// A piece as the test keeps it: the decoder's bytes are gone after the call.
struct Piece {
    Kind kind;
    std::size_t offset;
    Bytes bytes;

    bool operator==(const Piece&) const = default;
};

void PrintTo(const Piece& piece, std::ostream* out) {
    *out << (piece.kind == Kind::frame ? "frame" : "stray") << " at " << piece.offset << ":";
    for (std::uint8_t byte : piece.bytes) {
        *out << ' ' << static_cast<int>(byte);
    }
}

using Pieces = std::vector<Piece>;

Piece frame(std::size_t offset, Bytes bytes) { return {Kind::frame, offset, std::move(bytes)}; }
Piece stray(std::size_t offset, Bytes bytes) { return {Kind::stray, offset, std::move(bytes)}; }

FrameDecoder::Handler keep_in(Pieces& pieces) {
    return [&pieces](const DecodedPiece& piece) {
        pieces.push_back({piece.kind, piece.offset, {piece.bytes.begin(), piece.bytes.end()}});
    };
}

Pieces decode_frames(const Bytes& capture) {
    Pieces pieces;
    FrameDecoder decoder(keep_in(pieces));
    decoder.feed(capture);
    decoder.finish();
    return pieces;
}

struct Case {
    const char* what;
    Bytes capture;
    Pieces expected;
};

const Case CASES[] = {
    {"nothing", {}, {}},
    {"one short frame", {0x01, 0x83, 0x7C}, {frame(0, {0x01, 0x83, 0x7C})}},
    {"one speed frame", {0x01, 0xC0, 0x81, 0x31, 0x8D}, {frame(0, {0x01, 0xC0, 0x81, 0x31, 0x8D})}},
    {"frames back to back",
     {0x01, 0x86, 0x79, 0x0A, 0xC0, 0x81, 0x31, 0x84, 0x01, 0xB6, 0x49},
     {frame(0, {0x01, 0x86, 0x79}), frame(3, {0x0A, 0xC0, 0x81, 0x31, 0x84}),
      frame(8, {0x01, 0xB6, 0x49})}},
    {"a checksum of zero", {0x7F, 0x81, 0x00}, {frame(0, {0x7F, 0x81, 0x00})}},
    {"noise before, between and after",
     {0xFF, 0x01, 0x83, 0x7C, 0x13, 0x37, 0x01, 0x87, 0x78, 0x42},
     {stray(0, {0xFF}), frame(1, {0x01, 0x83, 0x7C}), stray(4, {0x13, 0x37}),
      frame(6, {0x01, 0x87, 0x78}), stray(9, {0x42})}},
    {"a wrong checksum", {0x01, 0x83, 0x7D}, {stray(0, {0x01, 0x83, 0x7D})}},
    {"a speed frame cut short at the end",
     {0x01, 0x83, 0x7C, 0x01, 0xC0, 0x81},
     {frame(0, {0x01, 0x83, 0x7C}), stray(3, {0x01, 0xC0, 0x81})}},
    // Three bytes with 0xC0 second sum to zero here, but they are the start
    // of a broken speed frame, not a short frame.
    {"0xC0 second is never a short frame",
     {0x01, 0xC0, 0x3F, 0x00},
     {stray(0, {0x01, 0xC0, 0x3F, 0x00})}},
    {"a broken speed frame, then a short one",
     {0x01, 0xC0, 0x81, 0x31, 0x00, 0x01, 0x83, 0x7C},
     {stray(0, {0x01, 0xC0, 0x81, 0x31, 0x00}), frame(5, {0x01, 0x83, 0x7C})}},
    {"a lone byte", {0x01}, {stray(0, {0x01})}},
};

TEST(FrameDecoder, SplitsCaptures) {
    for (const Case& c : CASES) {
        EXPECT_EQ(decode_frames(c.capture), c.expected) << c.what;
    }
}

TEST(FrameDecoder, PiecesOfAnySizeGiveTheSameResult) {
    for (const Case& c : CASES) {
        for (std::size_t size = 1; size <= 4; ++size) {
            Pieces pieces;
            FrameDecoder decoder(keep_in(pieces));
            for (std::size_t i = 0; i < c.capture.size(); i += size) {
                const std::size_t count = std::min(size, c.capture.size() - i);
                decoder.feed(std::span(c.capture).subspan(i, count));
            }
            decoder.finish();
            EXPECT_EQ(pieces, c.expected) << c.what << ", fed " << size << " at a time";
        }
    }
}

TEST(FrameDecoder, AFrameIsReportedWhenItsLastByteArrives) {
    Pieces pieces;
    FrameDecoder decoder(keep_in(pieces));
    const Bytes short_frame = {0x01, 0x83, 0x7C};
    decoder.feed(std::span(short_frame).first(2));
    EXPECT_TRUE(pieces.empty());
    decoder.feed(std::span(short_frame).subspan(2));
    EXPECT_EQ(pieces, (Pieces{frame(0, short_frame)}));

    const Bytes speed_frame = {0x01, 0xC0, 0x81, 0x31, 0x8D};
    decoder.feed(std::span(speed_frame).first(4));
    EXPECT_EQ(pieces.size(), 1U) << "four bytes of a speed frame are not a frame yet";
    decoder.feed(std::span(speed_frame).subspan(4));
    EXPECT_EQ(pieces, (Pieces{frame(0, short_frame), frame(3, speed_frame)}));
}

// A read that returns nothing is a piece too: the bytes held for the next
// piece must wait on through it.
TEST(FrameDecoder, AnEmptyPieceKeepsTheBytesHeld) {
    Pieces pieces;
    FrameDecoder decoder(keep_in(pieces));
    const Bytes short_frame = {0x01, 0x83, 0x7C};
    decoder.feed(std::span(short_frame).first(2));
    decoder.feed({});
    decoder.feed(std::span(short_frame).subspan(2));
    decoder.feed({});
    const Bytes noise = {0x5A};
    decoder.feed(noise);
    decoder.feed({});
    decoder.finish();
    EXPECT_EQ(pieces, (Pieces{frame(0, short_frame), stray(3, noise)}));
}

TEST(FrameDecoder, StrayBytesWaitForTheNextFrameOrTheEnd) {
    Pieces pieces;
    FrameDecoder decoder(keep_in(pieces));
    const Bytes noise = {0x13, 0x37, 0x00, 0x42};
    decoder.feed(noise);
    EXPECT_TRUE(pieces.empty()) << "a run of noise is reported whole";
    decoder.finish();
    EXPECT_EQ(pieces, (Pieces{stray(0, noise)}));
}

// However long the noise, the decoder holds only a piece of it: it comes
// in runs of STRAY_PIECE_MAX bytes, each with its own offset.
TEST(FrameDecoder, LongNoiseComesInPiecesOfBoundedSize) {
    Bytes capture(10003, 0x55);
    capture[10000] = 0x01;
    capture[10001] = 0x83;
    capture[10002] = 0x7C;
    static_assert(FrameDecoder::STRAY_PIECE_MAX == 4096);
    const Pieces expected = {stray(0, Bytes(4096, 0x55)), stray(4096, Bytes(4096, 0x55)),
                             stray(8192, Bytes(1808, 0x55)), frame(10000, {0x01, 0x83, 0x7C})};
    EXPECT_EQ(decode_frames(capture), expected);
    // Fed in pieces that cut the runs elsewhere, the same.
    Pieces pieces;
    FrameDecoder decoder(keep_in(pieces));
    for (std::size_t i = 0; i < capture.size(); i += 1000) {
        decoder.feed(
            std::span(capture).subspan(i, std::min<std::size_t>(1000, capture.size() - i)));
    }
    decoder.finish();
    EXPECT_EQ(pieces, expected);
}

// The pieces of a line fed in reads whose sizes `next_size` gives in turn.
Pieces decode_in_reads(const Bytes& line, const std::function<std::size_t()>& next_size) {
    Pieces pieces;
    FrameDecoder decoder(keep_in(pieces));
    for (std::size_t i = 0; i < line.size();) {
        const std::size_t count = std::min(next_size(), line.size() - i);
        decoder.feed(std::span(line).subspan(i, count));
        i += count;
    }
    decoder.finish();
    return pieces;
}

// A line as noise on a shared bus makes it: dense in 0xC0, in bytes that look
// like addresses and codes, and in whole frames of both kinds, so that frames
// that may start anywhere keep the decoder holding bytes across reads.
Bytes random_line(std::mt19937& rng, std::size_t size) {
    auto below = [&rng](unsigned n) { return static_cast<unsigned>(rng() % n); };
    auto closed = [](Bytes frame) {
        unsigned sum = 0;
        for (std::uint8_t byte : frame) {
            sum += byte;
        }
        frame.push_back(static_cast<std::uint8_t>(0x100U - (sum & 0xFFU)));
        return frame;
    };
    Bytes line;
    while (line.size() < size) {
        const unsigned draw = below(100);
        Bytes piece;
        if (draw < 30) {
            piece = {0xC0};
        } else if (draw < 50) {
            piece = {static_cast<std::uint8_t>(below(16))};
        } else if (draw < 62) {
            piece = {static_cast<std::uint8_t>(0x80 + below(64))};
        } else if (draw < 74) {
            piece = closed({static_cast<std::uint8_t>(below(16)),
                            static_cast<std::uint8_t>(0x81 + below(18))});
        } else if (draw < 86) {
            piece = closed({static_cast<std::uint8_t>(below(16)), 0xC0,
                            static_cast<std::uint8_t>(0x81 + below(5)),
                            static_cast<std::uint8_t>(below(100))});
        } else {
            piece = {static_cast<std::uint8_t>(below(256))};
        }
        line.insert(line.end(), piece.begin(), piece.end());
    }
    line.resize(size);
    return line;
}

TEST(FrameDecoder, RandomLinesGiveThePiecesOfOneFeedInReadsOfEverySize) {
    for (unsigned seed = 1; seed <= 200; ++seed) {
        std::mt19937 rng(seed);
        const Bytes line = random_line(rng, 257);
        const Pieces whole = decode_frames(line);
        ASSERT_GT(whole.size(), 10U);
        for (std::size_t size = 1; size <= 16; ++size) {
            ASSERT_EQ(decode_in_reads(line, [size] { return size; }), whole)
                << "seed " << seed << ", reads of " << size;
        }
        std::mt19937 sizes(seed);
        ASSERT_EQ(decode_in_reads(line, [&sizes] { return 1 + sizes() % 16; }), whole)
            << "seed " << seed << ", reads of 1 to 16 bytes";
    }
}

// A capture a little over one read of listen and decode (64 KiB), with the
// read's end moved across the last bytes of the first read.
TEST(FrameDecoder, RandomLinesGiveThePiecesOfOneFeedAcrossTheReadSize) {
    constexpr std::size_t READ = 64 * 1024;
    std::mt19937 rng(65546);
    const Bytes line = random_line(rng, READ + 10);
    const Pieces whole = decode_frames(line);
    for (std::size_t shift = 0; shift < 16; ++shift) {
        bool first = true;
        ASSERT_EQ(decode_in_reads(
                      line, [&] { return std::exchange(first, false) ? READ - shift : READ; }),
                  whole)
            << "first read " << READ - shift << " bytes";
    }
}

}  // namespace
}  // namespace domectl
