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

void LineScheduler::drop_replaced(std::uint8_t address, Axis axis) {
    // From the dome's last command or preset on, its demand frames for the
    // axis are stale: the newer frame says what the axis is to do now.
    std::size_t from = 0;
    for (std::size_t i = 0; i < changes_.size(); ++i) {
        if (changes_[i].frame[0] == address && !axis_of(changes_[i].frame)) {
            from = i + 1;
        }
    }
    for (std::size_t i = changes_.size(); i-- > from;) {
        const Frame& frame = changes_[i].frame;
        if (frame[0] == address && is_demand_frame(frame) && axis_of(frame) == axis) {
            queued_bytes_ -= frame.size();
            changes_.erase(changes_.begin() + static_cast<std::ptrdiff_t>(i));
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
    const std::size_t size = frame.size();
    if (priority == Priority::change && is_stop_frame(frame)) {
        priority = Priority::stop;
    }
    const std::optional<Axis> axis = axis_of(frame);
    switch (priority) {
    case Priority::stop:
        if (std::any_of(stops_.begin(), stops_.end(),
                        [&frame](const Queued& queued) { return queued.frame == frame; })) {
            // The same stop waits already: it says it all.
            return true;
        }
        drop_replaced(address, *axis);
        take_along(address, axis);
        stops_.push_back({std::move(frame)});
        break;
    case Priority::change:
    case Priority::settle:
        drop_repeats(address);
        if (is_demand_frame(frame)) {
            drop_replaced(address, *axis);
        }
        changes_.push_back({std::move(frame)});
        break;
    case Priority::repeat:
        if (!stops_.empty() || !changes_.empty() || waits_for(address)) {
            return false;
        }
        repeats_.push_back({std::move(frame)});
        break;
    }
    queued_bytes_ += size;
    return true;
}

std::optional<Queued> LineScheduler::take_turn(std::deque<Queued>& queue) {
    // The waiting dome next after the last served, in address order, round.
    std::optional<std::size_t> after;
    std::optional<std::size_t> first;
    for (std::size_t i = 0; i < queue.size(); ++i) {
        const std::uint8_t address = queue[i].frame[0];
        if (!first || address < queue[*first].frame[0]) {
            first = i;
        }
        if (last_turn_ && address > *last_turn_ &&
            (!after || address < queue[*after].frame[0])) {
            after = i;
        }
    }
    if (!first) {
        return std::nullopt;
    }
    // The oldest frame of the dome chosen: the first in the queue.
    const std::uint8_t address = queue[after.value_or(*first)].frame[0];
    const auto at = std::find_if(queue.begin(), queue.end(),
                                 [address](const Queued& q) { return q.frame[0] == address; });
    Queued queued = std::move(*at);
    queue.erase(at);
    last_turn_ = address;
    return queued;
}

std::optional<Queued> LineScheduler::next(Clock::time_point now) {
    if (now < free_at_) {
        return std::nullopt;
    }
    std::optional<Queued> queued;
    if (!stops_.empty()) {
        queued = std::move(stops_.front());
        stops_.pop_front();
    } else if (!changes_.empty()) {
        queued = take_turn(changes_);
    } else {
        queued = take_turn(repeats_);
    }
    if (!queued) {
        return std::nullopt;
    }
    queued_bytes_ -= queued->frame.size();
    // A writer that woke up late by less than a byte time starts the frame
    // where the one before ended; one that found the line idle starts now.
    const Clock::time_point start = now - free_at_ < byte_time_ ? free_at_ : now;
    free_at_ = start + frame_time(queued->frame.size());
    return queued;
}

void LineScheduler::discard_waiting() {
    for (std::deque<Queued>* queue : {&changes_, &repeats_}) {
        for (const Queued& queued : *queue) {
            queued_bytes_ -= queued.frame.size();
        }
        queue->clear();
    }
}

}  // namespace domectl::motion
