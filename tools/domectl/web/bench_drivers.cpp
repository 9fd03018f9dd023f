// SPDX-License-Identifier: Apache-2.0
#include "web/bench_drivers.hpp"

#include <exception>
#include <utility>

namespace domectl::web {

// Hands requests and stops to the driver sessions and publishes what the driver traced meanwhile.
// Each call on the sessions is followed by publish_trace(), which takes the finished lines from
// the shared TraceLines and passes them on as events.
std::vector<std::string> TraceLines::take() {
    const std::lock_guard lock(mutex_);
    partial_ += trace_.take();
    std::vector<std::string> lines;
    // With "ab\r\ncd" in partial_, the loop gives "ab" and leaves "cd" for a later call to
    // complete.
    for (std::size_t end; (end = partial_.find('\n')) != std::string::npos;) {
        std::string text = partial_.substr(0, end);
        partial_.erase(0, end + 1);
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
        lines.push_back(std::move(text));
    }
    return lines;
}

std::int32_t BenchDrivers::apply(DomeAddress address, const Request& request,
                                 motion::Priority priority) {
    std::int32_t result = 0;
    try {
        result = sessions_.apply(address, request, priority);
    } catch (...) {
        // A call that throws may have traced too: its lines go out before the exception does.
        publish_trace();
        throw;
    }
    publish_trace();
    if (result != 0) {
        events_.refusal(address, request.text, result);
    }
    return result;
}

void BenchDrivers::stop_moving(DomeAddress address, motion::Axes axes) {
    if (sessions_.moving(address, axes)) {
        sessions_.stop(address, axes);
        publish_trace();
    }
}

void BenchDrivers::stop_all() {
    std::exception_ptr failure;
    try {
        sessions_.stop_all();
    } catch (...) {
        // Kept aside so that the trace is published before the failure reaches the caller.
        failure = std::current_exception();
    }
    publish_trace();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void BenchDrivers::publish_trace() {
    if (trace_ == nullptr) {
        return;
    }
    for (const std::string& text : trace_->take()) {
        events_.trace(text);
    }
}

}  // namespace domectl::web
