#pragma once
// Splits the bytes seen on the line into the dome's frames. Works on a
// stream: bytes may arrive in pieces of any size, as they do from a port.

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
    std::vector<std::uint8_t> bytes;

    bool operator==(const DecodedPiece&) const = default;
};

// A speed frame is five bytes with 0xC0 second that sum to 0 modulo 256; a
// short frame is three bytes that sum to 0 and whose second byte is not
// 0xC0 (three such bytes are the start of a broken speed frame).
class FrameDecoder {
  public:
    // Called once per piece, in stream order; it must not throw.
    using Handler = std::function<void(const DecodedPiece&)>;

    explicit FrameDecoder(Handler handler);

    // Hands over every piece that these bytes complete. A frame is reported
    // as soon as its last byte arrives.
    void feed(std::span<const std::uint8_t> bytes);

    // The stream has ended: what is left belongs to no frame.
    void finish();

  private:
    void scan(bool at_end);
    void stray_byte(std::uint8_t byte);
    void flush_stray();

    Handler handler_;
    std::vector<std::uint8_t> pending_;
    // Stream offset of pending_'s first unconsumed byte.
    std::size_t offset_ = 0;
    std::vector<std::uint8_t> stray_;
    std::size_t stray_offset_ = 0;
};

// The whole of a capture at once.
std::vector<DecodedPiece> decode_frames(std::span<const std::uint8_t> bytes);

}  // namespace domectl
