// SPDX-License-Identifier: Apache-2.0
#include "web/event_hub.hpp"

#include <algorithm>

namespace domectl::web {

// Stamps each event, serialises it once and keeps it in a bounded queue that readers follow with
// cursors of their own. A reader calls join() for the latest events and a position, then read()
// from there on.
std::int64_t EventHub::now_ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
}

std::string EventHub::stamp(nlohmann::json& event) const {
    event["time"] = now_ms();
    // Bytes that are not UTF-8 (a driver's stray trace output) are replaced,
    // never a reason to fail.
    return event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void EventHub::publish(nlohmann::json event) { append(stamp(event), nullptr); }

void EventHub::publish_latest(const std::string& key, nlohmann::json event) {
    append(stamp(event), &key);
}

void EventHub::append(std::string text, const std::string* key) {
    {
        const std::lock_guard lock(mutex_);
        if (key != nullptr) {
            // Copied here, before text is moved into the queue below.
            latest_[*key] = text;
        }
        events_.push_back(std::move(text));
        ++next_;
        if (events_.size() > KEPT) {
            events_.pop_front();
        }
    }
    // Called with mutex_ released, so the listener may read() at once. It must not publish or call
    // on_change() itself: listener_mutex_ is held while it runs.
    changed();
}

void EventHub::on_change(std::function<void()> changed) {
    const std::lock_guard lock(listener_mutex_);
    listener_ = std::move(changed);
}

void EventHub::changed() {
    const std::lock_guard lock(listener_mutex_);
    if (listener_) {
        listener_();
    }
}

EventHub::Batch EventHub::join(std::uint64_t& cursor) const {
    const std::lock_guard lock(mutex_);
    Batch batch;
    // Taken under the same lock as the cursor, so no event falls between these and the first
    // read().
    for (const auto& [key, text] : latest_) {
        batch.events.push_back(text);
    }
    cursor = next_;
    return batch;
}

EventHub::Batch EventHub::read(std::uint64_t& cursor) const {
    const std::lock_guard lock(mutex_);
    Batch batch;
    // With next_ at 2500 and 2000 events kept, oldest is 500: a cursor at 100 moves up to 500, and
    // events 100 to 499 are skipped.
    const std::uint64_t oldest = next_ - events_.size();
    cursor = std::max(cursor, oldest);
    for (; cursor < next_; ++cursor) {
        batch.events.push_back(events_[static_cast<std::size_t>(cursor - oldest)]);
    }
    return batch;
}

}  // namespace domectl::web
