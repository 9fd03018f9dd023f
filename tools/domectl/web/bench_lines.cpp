// SPDX-License-Identifier: Apache-2.0
#include "web/bench_lines.hpp"

#include <exception>
#include <utility>

namespace domectl::web {

BenchLines::BenchLines(const DriverLibrary& driver, const CapabilitiesDocument& capabilities,
                       const LineSettings& settings, const SerialPortOptions& options,
                       std::vector<LineGiven> lines, EventHub& hub)
    : lines_(std::move(lines)), hub_(hub) {
    // Every line opened before any bench starts.
    std::vector<std::unique_ptr<SerialPort>> ports;
    for (const LineGiven& line : lines_) {
        ports.push_back(line.port ? open_serial_port(*line.port, settings, options) : nullptr);
    }
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        // The opener holds its own copies, for it may outlive the bench.
        auto reopen = [spec = lines_[i].port.value_or(""), options,
                       settings](const OpeningCancel& cancel) {
            return open_serial_port(spec, settings, options, &cancel);
        };
        benches_.push_back(std::make_unique<Bench>(driver, capabilities, lines_[i].addresses,
                                                   std::move(ports[i]), reopen, settings, hub,
                                                   static_cast<int>(i + 1)));
        for (const DomeAddress address : lines_[i].addresses) {
            addresses_.push_back(address);
            line_of_[address] = i;
        }
    }
}

// The benches go first: their threads publish through the trace reader.
BenchLines::~BenchLines() { benches_.clear(); }

std::map<DomeAddress, Bench*> BenchLines::by_dome() const {
    std::map<DomeAddress, Bench*> benches;
    for (const auto& [address, line] : line_of_) {
        benches[address] = benches_[line].get();
    }
    return benches;
}

void BenchLines::read_trace_from(DriverTrace* trace) {
    // Each bench reads under its own lock: the reader they share is made
    // before any is told of it, and dropped only after every bench lets go.
    std::unique_ptr<TraceLines> next = trace ? std::make_unique<TraceLines>(*trace) : nullptr;
    for (const std::unique_ptr<Bench>& bench : benches_) {
        bench->read_trace_from(next.get());
    }
    trace_ = std::move(next);
}

void BenchLines::stop_all() {
    std::exception_ptr failure;
    for (const std::unique_ptr<Bench>& bench : benches_) {
        try {
            bench->stop_all();
        } catch (...) {
            failure = failure ? failure : std::current_exception();
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

std::map<std::uint8_t, motion::Axes> BenchLines::unstopped() const {
    std::map<std::uint8_t, motion::Axes> owed;
    for (const std::unique_ptr<Bench>& bench : benches_) {
        owed.merge(bench->unstopped());
    }
    return owed;
}

}  // namespace domectl::web
