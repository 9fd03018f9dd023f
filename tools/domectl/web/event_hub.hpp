// SPDX-License-Identifier: Apache-2.0
#pragma once
// The live line for every open page: events (frames, refusals, trace lines,
// dome states) in the order they happened, each stamped with its time since
// the server started, kept for a while so that a slow reader catches up.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace domectl::web {

class EventHub {
  public:
    using Clock = std::chrono::steady_clock;

    EventHub() : start_(Clock::now()) {}

    // Milliseconds since the hub was made.
    std::int64_t now_ms() const;

    // Adds "time" and hands the event to every reader.
    void publish(nlohmann::json event);
    // The same, and kept as the latest of its key (a dome's state), which
    // a reader that comes later gets first.
    void publish_latest(const std::string& key, nlohmann::json event);

    struct Batch {
        std::vector<std::string> events;  // serialised JSON objects
    };
    // The latest events by key, and the position after the newest event.
    Batch join(std::uint64_t& cursor) const;
    // The events after cursor, without waiting. A reader that fell more
    // than the kept events behind skips ahead.
    Batch read(std::uint64_t& cursor) const;

    // Called after every event, on the thread that published it, outside
    // the hub's lock: it must not block. Null for none.
    void on_change(std::function<void()> changed);

  private:
    static constexpr std::size_t KEPT = 2000;

    std::string stamp(nlohmann::json& event) const;
    void append(std::string text, const std::string* key);

    const Clock::time_point start_;
    void changed();

    mutable std::mutex mutex_;
    std::mutex listener_mutex_;
    std::function<void()> listener_;
    std::deque<std::string> events_;
    std::uint64_t next_ = 0;  // the number of the next event
    std::map<std::string, std::string> latest_;
};

}  // namespace domectl::web
