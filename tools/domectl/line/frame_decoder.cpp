/*
 * Cuts a byte stream into frames by length and checksum, and gathers the bytes between them into
 * stray runs. feed appends to pending_ and scan consumes from its front, moving offset_ along with
 * each byte so that pieces carry stream positions. A stray run is held until the next frame or
 * finish, which keeps the pieces in stream order.
 */
#include "line/frame_decoder.hpp"

#include <utility>

#include "protocol/frame.hpp"

namespace domectl {

namespace sd = speed_dome;

FrameDecoder::FrameDecoder(Handler handler) : handler_(std::move(handler)) {}

void FrameDecoder::feed(std::span<const std::uint8_t> bytes) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    scan(false);
}

void FrameDecoder::finish() {
    scan(true);
    flush_stray();
}

void FrameDecoder::scan(bool at_end) {
    // Consumed bytes are dropped once per scan, not one at a time, so a long
    // run of noise costs linear time.
    std::size_t head = 0;
    while (head < pending_.size()) {
        const std::size_t available = pending_.size() - head;
        // The second byte says which kind of frame could start here.
        const std::size_t length =
            available >= 2 ? sd::frame_length(pending_[head + 1]) : sd::SHORT_FRAME_LENGTH;
        // A lone byte is measured as a short frame, so it waits for more. At the end of the stream
        // only one byte is given up at a time, since the tail of an unfinished speed frame may
        // still hold a short frame.
        if (available < length) {
            if (!at_end) {
                break;
            }
            stray_byte(pending_[head++]);
            continue;
        }
        // Only the first byte is dropped on a bad sum, so a frame that starts inside the rejected
        // bytes is still found.
        if (!sd::sums_to_zero(std::span(pending_).subspan(head, length))) {
            stray_byte(pending_[head++]);
            continue;
        }
        flush_stray();
        const auto first = pending_.begin() + static_cast<std::ptrdiff_t>(head);
        DecodedPiece piece{DecodedPiece::Kind::frame,
                           offset_,
                           {first, first + static_cast<std::ptrdiff_t>(length)}};
        head += length;
        offset_ += length;
        handler_(piece);
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(head));
}

void FrameDecoder::stray_byte(std::uint8_t byte) {
    if (stray_.empty()) {
        stray_offset_ = offset_;
    }
    stray_.push_back(byte);
    ++offset_;
}

void FrameDecoder::flush_stray() {
    if (stray_.empty()) {
        return;
    }
    DecodedPiece piece{DecodedPiece::Kind::stray, stray_offset_, std::move(stray_)};
    stray_.clear();
    handler_(piece);
}

std::vector<DecodedPiece> decode_frames(std::span<const std::uint8_t> bytes) {
    std::vector<DecodedPiece> pieces;
    FrameDecoder decoder([&pieces](const DecodedPiece& piece) { pieces.push_back(piece); });
    decoder.feed(bytes);
    decoder.finish();
    return pieces;
}

}  // namespace domectl
