// SPDX-License-Identifier: Apache-2.0
#include "web/bench_drivers.hpp"

#include <exception>

namespace domectl::web {

std::int32_t BenchDrivers::apply(DomeAddress address, const Request& request,
                                 motion::Priority priority) {
    std::int32_t result = 0;
    try {
        result = sessions_.apply(address, request, priority);
    } catch (...) {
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
    partial_trace_ += trace_->take();
    // Whole lines only; a line still being written waits for its end.
    for (std::size_t end; (end = partial_trace_.find('\n')) != std::string::npos;) {
        std::string text = partial_trace_.substr(0, end);
        partial_trace_.erase(0, end + 1);
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
        events_.trace(text);
    }
}

}  // namespace domectl::web
