// SPDX-License-Identifier: Apache-2.0
#pragma once
// Splits the bytes seen on the line into the dome's frames. Works on a
// stream: bytes may arrive in pieces of any size, as they do from a port,
// and however long the stream, the decoder holds a few KiB at most.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace domectl {

struct DecodedPiece {
    enum class Kind { frame, stray };
    Kind kind;
    // Offset of the piece's first byte from the start of the stream.
    std::size_t offset;
    // A whole frame, or a run of consecutive bytes that belong to no frame.
    // Valid only while the handler runs.
    std::span<const std::uint8_t> bytes;
};

// A speed frame is five bytes with 0xC0 second that sum to 0 modulo 256; a
// short frame is three bytes that sum to 0 and whose second byte is not
// 0xC0 (three such bytes are the start of a broken speed frame).
class FrameDecoder {
  public:
    // A longer run of noise comes in pieces of this many bytes, the last
    // one shorter.
    static constexpr std::size_t STRAY_PIECE_MAX = 4096;

    // Called once per piece, in stream order. When it throws, the exception
    // passes through feed or finish and the decoder is done with.
    using Handler = std::function<void(const DecodedPiece&)>;

    explicit FrameDecoder(Handler handler);

    // Hands over every piece that these bytes complete. A frame is reported
    // as soon as its last byte arrives; a byte that may start one waits
    // for the bytes after it.
    void feed(std::span<const std::uint8_t> bytes);

    // The stream has ended: what is left belongs to no frame.
    void finish();

  private:
    // Decides about the bytes from the start of data on, as far as they
    // allow, and returns how many it decided about.
    std::size_t scan(const std::uint8_t* data, std::size_t size, bool at_end);
    void stray_byte(std::uint8_t byte);
    void flush_stray();

    Handler handler_;
    // The last bytes of a feed that may start a frame, with room for the
    // first bytes of the next feed that decide about them.
    std::array<std::uint8_t, 8> held_{};
    std::size_t held_size_ = 0;
    // Stream offset of the first byte not decided about.
    std::size_t offset_ = 0;
    std::vector<std::uint8_t> stray_;
    std::size_t stray_offset_ = 0;
};

}  // namespace domectl
