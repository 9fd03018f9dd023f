// SPDX-License-Identifier: Apache-2.0
#include "frames/frame_decoder.hpp"

#include <algorithm>
#include <utility>

#include "protocol/frame.hpp"

namespace domectl {

namespace sd = speed_dome;

static_assert(sd::SPEED_FRAME_LENGTH - 1 <= 4, "held_ keeps four undecided bytes and four more");

FrameDecoder::FrameDecoder(Handler handler) : handler_(std::move(handler)) {
    stray_.reserve(STRAY_PIECE_MAX);
}

void FrameDecoder::feed(std::span<const std::uint8_t> bytes) {
    // Nothing to decide about: what is held waits on.
    if (bytes.empty()) {
        return;
    }
    const std::uint8_t* data = bytes.data();
    std::size_t size = bytes.size();
    if (held_size_ > 0) {
        // The held bytes and enough of the new ones to decide about each.
        const std::size_t held = held_size_;
        const std::size_t joined = std::min(size, held_.size() - held);
        std::copy_n(data, joined, held_.begin() + static_cast<std::ptrdiff_t>(held));
        const std::size_t decided = scan(held_.data(), held + joined, false);
        if (decided < held) {
            // Still too few bytes: all of them were joined, and wait on.
            std::copy(held_.begin() + static_cast<std::ptrdiff_t>(decided),
                      held_.begin() + static_cast<std::ptrdiff_t>(held + joined), held_.begin());
            held_size_ = held + joined - decided;
            return;
        }
        // A frame may have reached into the new bytes.
        data += decided - held;
        size -= decided - held;
        held_size_ = 0;
    }
    const std::size_t decided = scan(data, size, false);
    held_size_ = size - decided;
    std::copy_n(data + decided, held_size_, held_.begin());
}

void FrameDecoder::finish() {
    scan(held_.data(), held_size_, true);
    held_size_ = 0;
    flush_stray();
}

std::size_t FrameDecoder::scan(const std::uint8_t* data, std::size_t size, bool at_end) {
    std::size_t head = 0;
    while (head < size) {
        const std::size_t available = size - head;
        // The second byte says which kind of frame could start here.
        const std::size_t length =
            available >= 2 ? sd::frame_length(data[head + 1]) : sd::SHORT_FRAME_LENGTH;
        if (available < length) {
            if (!at_end) {
                break;
            }
            stray_byte(data[head++]);
            continue;
        }
        const std::span<const std::uint8_t> candidate(data + head, length);
        if (!sd::sums_to_zero(candidate)) {
            stray_byte(data[head++]);
            continue;
        }
        flush_stray();
        handler_(DecodedPiece{DecodedPiece::Kind::frame, offset_, candidate});
        head += length;
        offset_ += length;
    }
    return head;
}

void FrameDecoder::stray_byte(std::uint8_t byte) {
    if (stray_.empty()) {
        stray_offset_ = offset_;
    }
    stray_.push_back(byte);
    ++offset_;
    if (stray_.size() == STRAY_PIECE_MAX) {
        flush_stray();
    }
}

void FrameDecoder::flush_stray() {
    if (stray_.empty()) {
        return;
    }
    const DecodedPiece piece{DecodedPiece::Kind::stray, stray_offset_, stray_};
    handler_(piece);
    stray_.clear();
}

}  // namespace domectl
