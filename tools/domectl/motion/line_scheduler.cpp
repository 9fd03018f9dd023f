// SPDX-License-Identifier: Apache-2.0
#include "motion/line_scheduler.hpp"

#include <algorithm>

namespace domectl::motion {

// Queues frames by urgency and paces them by line time. submit() sorts a frame into the stop,
// change or repeat queue, next() takes the most urgent one and marks the line busy for its length,
// and failed() puts a stop back. The first byte of a frame is the dome's address, which is how the
// queues are searched. queued_bytes_ must match the frames in the three queues, since backlog()
// and busy() are computed from it.
Duration byte_time(const LineSettings& settings) {
    if (settings.baud == 0) {
        return Duration::zero();
    }
    // With 8 data bits, no parity and 1 stop bit this is 10 bits, which at 9600 baud makes 1041666
    // ns a byte.
    const unsigned bits = 1U + static_cast<unsigned>(settings.data_bits) +
                          (settings.parity == 'N' ? 0U : 1U) +
                          static_cast<unsigned>(settings.stop_bits);
    return std::chrono::duration_cast<Duration>(std::chrono::seconds(bits)) / settings.baud;
}

bool LineScheduler::waits_for(std::uint8_t address) const {
    auto of = [address](const Queued& queued) { return queued.frame[0] == address; };
    return std::any_of(stops_.begin(), stops_.end(), of) ||
           std::any_of(changes_.begin(), changes_.end(), of) ||
           std::any_of(repeats_.begin(), repeats_.end(), of);
}

void LineScheduler::drop_repeats(std::uint8_t address) {
    for (auto queued = repeats_.begin(); queued != repeats_.end();) {
        if (queued->frame[0] == address) {
            queued_bytes_ -= queued->frame.size();
            queued = repeats_.erase(queued);
        } else {
            ++queued;
        }
    }
}

void LineScheduler::take_along(std::uint8_t address, std::optional<Axis> axis) {
    drop_repeats(address);
    // Up to the dome's last frame for the axis, or its last stop of any
    // axis, all of the dome's frames go along, in their order; what follows
    // that one the stop overtakes. So a dome's stops keep the order the
    // driver gave them, axes at rest among them.
    std::size_t end = 0;
    // Say the changes are dome 5 pan, dome 7 tilt, dome 5 tilt stop at rest, dome 5 preset, and a
    // pan stop for dome 5 comes in. The idle stop at index 2 sets end to 3, so dome 5's first and
    // third frames go along, while dome 7's frame and the preset stay.
    for (std::size_t i = 0; i < changes_.size(); ++i) {
        if (changes_[i].frame[0] == address &&
            (axis_of(changes_[i].frame) == axis || is_stop_frame(changes_[i].frame))) {
            end = i + 1;
        }
    }
    std::deque<Queued> kept;
    for (std::size_t i = 0; i < changes_.size(); ++i) {
        if (i < end && changes_[i].frame[0] == address) {
            // The frame keeps its change priority in the stop queue, so failed() will not retry
            // it, yet discard_waiting() spares it. It was counted when submitted, so queued_bytes_
            // does not move.
            stops_.push_back(std::move(changes_[i]));
        } else {
            kept.push_back(std::move(changes_[i]));
        }
    }
    changes_ = std::move(kept);
}

bool LineScheduler::submit(Frame frame, Priority priority) {
    if (frame.empty()) {
        return false;
    }
    const std::uint8_t address = frame[0];
    // Read before the frame is moved into a queue, after which its size is lost.
    const std::size_t size = frame.size();
    // Only a change is promoted by its code; a settle keeps its turn although its code is a stop
    // as well.
    if (priority == Priority::change && is_stop_frame(frame)) {
        priority = Priority::stop;
    }
    switch (priority) {
    case Priority::stop:
        // Must come before the push, so that the frames taken along stand ahead of the stop.
        take_along(address, axis_of(frame));
        stops_.push_back({std::move(frame), priority, 0});
        break;
    case Priority::change:
    case Priority::settle:
        drop_repeats(address);
        changes_.push_back({std::move(frame), Priority::change, 0});
        break;
    case Priority::repeat:
        // One waiting stop or change of any dome is enough to turn a repeat away. Past those two
        // tests, waits_for() can only find an earlier repeat of the same dome.
        if (!stops_.empty() || !changes_.empty() || waits_for(address)) {
            return false;
        }
        repeats_.push_back({std::move(frame), priority, 0});
        break;
    }
    queued_bytes_ += size;
    return true;
}

std::optional<Queued> LineScheduler::next(Clock::time_point now) {
    if (now < free_at_) {
        return std::nullopt;
    }
    for (std::deque<Queued>* queue : {&stops_, &changes_, &repeats_}) {
        if (!queue->empty()) {
            Queued queued = std::move(queue->front());
            queue->pop_front();
            queued_bytes_ -= queued.frame.size();
            ++queued.attempts;
            // Counted from now, not from the previous free_at_, so idle time earns no burst. With
            // a zero byte time the line is free again at once.
            free_at_ = now + frame_time(queued.frame.size());
            return queued;
        }
    }
    return std::nullopt;
}

// next() has already counted the attempt, so a stop is written at most 20 times.
bool LineScheduler::failed(Queued queued, Clock::time_point now) {
    if (queued.priority != Priority::stop || queued.attempts >= STOP_ATTEMPTS) {
        return false;
    }
    // This holds back the whole line, other domes' frames included. The stop returns to the front
    // so that later stops do not pass it.
    free_at_ = now + STOP_RETRY_INTERVAL;
    queued_bytes_ += queued.frame.size();
    stops_.push_front(std::move(queued));
    return true;
}

}  // namespace domectl::motion

namespace domectl::motion {

void LineScheduler::discard_waiting() {
    for (std::deque<Queued>* queue : {&changes_, &repeats_}) {
        for (const Queued& queued : *queue) {
            queued_bytes_ -= queued.frame.size();
        }
        queue->clear();
    }
}

}  // namespace domectl::motion
