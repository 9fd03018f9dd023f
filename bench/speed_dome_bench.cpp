// SPDX-License-Identifier: Apache-2.0
// What a request costs, how scanning a parameter text grows with its length
// next to sscanf at every "<", and what an instance weighs.
//
// Requests go through the shipped library, with a send function that does
// nothing and standard output (where the trace lines go) sent to /dev/null;
// the report is written to the original standard output. Besides Google
// Benchmark's own flags:
//   --yardstick_max=BYTES  largest text the sscanf yardstick scans (1 MiB)

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "counting_new.hpp"
#include "interface/driver_instance.hpp"
#include "interface/parameters.hpp"
#include "protocol/command_codes.hpp"
#include "scan_texts.hpp"
#include "sensormatic_speed_dome_ultra.h"
#include "support/sscanf_reference.hpp"

namespace {

using speed_dome::DriverInstance;
using speed_dome::testing::AllocationCount;
using speed_dome::testing::AllocationWindow;

constexpr char TYPICAL_PARAMETERS[] =
    "<parameters><parameter name='address'>5</parameter></parameters>";
constexpr const char* ARROWS[] = {"NORTH", "SOUTH", "WEST", "EAST"};

using speed_dome::bench::KIB;
using speed_dome::bench::MIB;
constexpr std::int64_t SCAN_MIN = 1 * KIB;
constexpr std::int64_t SCAN_MAX = 4 * MIB;

void no_send(void*, const std::uint8_t*, std::int32_t) {}

// ---- requests ---------------------------------------------------------------

// One instance per benchmark, and the allocations its loop made, per
// iteration: 0 shows that no request allocates.
class Dome {
  public:
    Dome() : handle_(qxdll_init(nullptr, nullptr, TYPICAL_PARAMETERS, no_send, nullptr)) {
        if (handle_ == nullptr) {
            std::abort();
        }
    }
    ~Dome() { qxdll_release(handle_); }
    Dome(const Dome&) = delete;
    Dome& operator=(const Dome&) = delete;

    void* handle() const { return handle_; }

  private:
    void* handle_;
};

void report_allocations(benchmark::State& state, const AllocationWindow& window) {
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(window.taken().allocations),
                                                  benchmark::Counter::kAvgIterations);
}

template <typename Request>
void run_request(benchmark::State& state, Request request) {
    Dome dome;
    request(dome.handle(), 0);  // the first stops, and stdout's buffer
    const AllocationWindow window;
    std::int64_t i = 0;
    for (auto _ : state) {
        request(dome.handle(), i++);
    }
    report_allocations(state, window);
    state.SetItemsProcessed(state.iterations());
}

// Two speed frames and both trace lines, on every call.
void pan_tilt(benchmark::State& state) {
    run_request(state, [](void* d, std::int64_t) { qxdll_movePtz(d, -5000, 3000, 0); });
}

// ZOOM_PLUS on every call.
void zoom(benchmark::State& state) {
    run_request(state, [](void* d, std::int64_t) { qxdll_movePtz(d, 0, 0, 1); });
}

// PAN_STOP and TILT_STOP. Each call finds the instance as a pan+tilt move
// leaves it: the four fields are set directly, which costs far less than
// the move would and keeps the stop alone in the measurement.
void stop(benchmark::State& state) {
    run_request(state, [](void* d, std::int64_t) {
        auto* instance = static_cast<DriverInstance*>(d);
        instance->lastPan = -5000;
        instance->lastTilt = 3000;
        instance->lastPanCode = speed_dome::PAN_WEST;
        instance->lastTiltCode = speed_dome::TILT_NORTH;
        benchmark::ClobberMemory();
        qxdll_movePtz(d, 0, 0, 0);
    });
}

void focus(benchmark::State& state) {
    run_request(state, [](void* d, std::int64_t) { qxdll_execute(d, 19, 1); });
}

void preset(benchmark::State& state) {
    run_request(state, [](void* d, std::int64_t) { qxdll_execute(d, 102, 3); });
}

// The panel matches ids in order, so the four arrows take turns.
void arrow(benchmark::State& state) {
    run_request(state,
                [](void* d, std::int64_t i) { qxdll_handleEvent(d, ARROWS[i & 3], "press"); });
}

void toggle(benchmark::State& state) {
    run_request(state, [](void* d, std::int64_t i) {
        qxdll_handleEvent(d, "TOGGLE", (i & 1) != 0 ? "release" : "press");
    });
}

// The round of five requests: a pan+tilt move, a zoom move (right after the
// move it sends the two stops), a stop (ZOOM_STOP), a preset, an arrow.
void round_of_five(benchmark::State& state) {
    run_request(state, [](void* d, std::int64_t i) {
        qxdll_movePtz(d, -5000, 3000, 0);
        qxdll_movePtz(d, 0, 0, 1);
        qxdll_movePtz(d, 0, 0, 0);
        qxdll_execute(d, 102, 3);
        qxdll_handleEvent(d, ARROWS[i & 3], "press");
    });
}

// ---- instances --------------------------------------------------------------

void init_release(benchmark::State& state) {
    const AllocationWindow window;
    for (auto _ : state) {
        void* dome = qxdll_init(nullptr, nullptr, TYPICAL_PARAMETERS, no_send, nullptr);
        benchmark::DoNotOptimize(dome);
        qxdll_release(dome);
    }
    report_allocations(state, window);
}

// What one instance weighs: its size, the bytes init asks the allocator for,
// and (with glibc) the bytes the allocator sets aside for them.
void instance_memory(benchmark::State& state) {
    AllocationCount taken;
    double usable = 0;
    for (auto _ : state) {
        const AllocationWindow window;
        void* dome = qxdll_init(nullptr, nullptr, TYPICAL_PARAMETERS, no_send, nullptr);
        taken = window.taken();
#if defined(__GLIBC__)
        usable = static_cast<double>(malloc_usable_size(dome));
#endif
        qxdll_release(dome);
    }
    state.counters["sizeof"] = static_cast<double>(sizeof(DriverInstance));
    state.counters["alloc_bytes"] = static_cast<double>(taken.bytes);
    state.counters["allocs"] = static_cast<double>(taken.allocations);
    if (usable > 0) {
        state.counters["usable_bytes"] = usable;
    }
}

// ---- scanning ---------------------------------------------------------------

using speed_dome::bench::dense_text;
using speed_dome::bench::sparse_text;

using TextMaker = std::string (*)(std::int64_t);
using Scanner = std::int32_t (*)(const char*, std::int32_t);

std::int32_t driver_scan(const char* text, std::int32_t fallback) {
    return speed_dome::read_address(text, fallback);
}

void scan(benchmark::State& state, TextMaker make, Scanner scanner) {
    const std::string text = make(state.range(0));
    if (scanner(text.c_str(), 1) != speed_dome::read_address(text.c_str(), 1)) {
        state.SkipWithError("the yardstick disagrees with the driver's scanner");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(scanner(text.c_str(), 1));
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// ---- the report -------------------------------------------------------------

// Writes to a FILE, so the report can keep the original standard output
// while the trace lines go to /dev/null.
class FileBuffer : public std::streambuf {
  public:
    explicit FileBuffer(std::FILE* file) : file_(file) {}

  protected:
    int_type overflow(int_type c) override {
        if (c != traits_type::eof() && std::fputc(c, file_) == EOF) {
            return traits_type::eof();
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        return static_cast<std::streamsize>(std::fwrite(s, 1, static_cast<std::size_t>(n), file_));
    }
    int sync() override { return std::fflush(file_) == 0 ? 0 : -1; }

  private:
    std::FILE* file_;
};

// Shows every run as the console reporter does, and keeps the CPU time of
// each (the median, with repetitions) for the goals at the end.
class GoalReporter : public benchmark::ConsoleReporter {
  public:
    GoalReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                errors_ = true;
                continue;
            }
            if (run.run_type == Run::RT_Iteration) {
                cpu_ns_.try_emplace(run.run_name.str(), run.GetAdjustedCPUTime());
            } else if (run.aggregate_name == "median") {
                // With repetitions the median stands for them all.
                cpu_ns_[run.run_name.str()] = run.GetAdjustedCPUTime();
            } else if (run.aggregate_name == "BigO") {
                big_o_[run.run_name.function_name] = run.complexity;
            } else if (run.aggregate_name == "RMS") {
                rms_[run.run_name.function_name] = run.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The goals, one line each, for those measured in this run.
    void report_goals(std::ostream& out) const {
        out << "\nGoals (CPU time):\n";
        for (const char* kind : {"dense", "sparse"}) {
            const std::string scanner = std::string("scan/") + kind;
            const std::string yardstick = std::string("sscanf/") + kind;
            const double at_1m = time_of(scanner + "/" + std::to_string(MIB));
            const double at_4m = time_of(scanner + "/" + std::to_string(4 * MIB));
            const double sscanf_1m = time_of(yardstick + "/" + std::to_string(MIB));
            if (at_1m > 0 && at_4m > 0) {
                // Wall time moves with the machine's load; scripts/callgrind.sh
                // judges the growth goal by instruction counts.
                out << "  " << scanner << ": 4 MiB / 1 MiB = " << at_4m / at_1m
                    << "x (CPU time; the goal is judged on instructions)\n";
            }
            if (const auto rms = rms_.find(scanner); rms != rms_.end()) {
                out << "  " << scanner << ": fitted to N, RMS " << rms->second * 100 << " %\n";
            }
            if (at_1m > 0 && sscanf_1m > 0) {
                line(out, scanner + ": sscanf at 1 MiB / scanner at 1 MiB", sscanf_1m / at_1m, "x",
                     "at least 90", sscanf_1m / at_1m >= 90);
            }
            if (const auto fit = big_o_.find(yardstick); fit != big_o_.end()) {
                out << "  " << yardstick << ": grows as " << big_o_name(fit->second) << "\n";
            }
        }
        if (const double round = time_of("request/round"); round > 0) {
            // 4800 baud 8N1 carries 480 bytes a second: 96 speed frames.
            out << "  request/round: " << round << " ns, where one speed frame takes " << 1e3 / 96
                << " ms on the line\n";
        }
    }

    bool errors() const { return errors_; }

  private:
    double time_of(const std::string& name) const {
        const auto it = cpu_ns_.find(name);
        return it == cpu_ns_.end() ? 0 : it->second;
    }

    static void line(std::ostream& out, const std::string& what, double value, const char* unit,
                     const char* goal, bool ok) {
        out << "  " << what << " = " << value << unit << " (goal: " << goal << ") "
            << (ok ? "met" : "NOT MET") << "\n";
    }

    static const char* big_o_name(benchmark::BigO o) {
        switch (o) {
        case benchmark::o1:
            return "1";
        case benchmark::oN:
            return "N";
        case benchmark::oNSquared:
            return "N^2";
        case benchmark::oNCubed:
            return "N^3";
        case benchmark::oLogN:
            return "lgN";
        case benchmark::oNLogN:
            return "NlgN";
        default:
            return "?";
        }
    }

    std::map<std::string, double> cpu_ns_;
    std::map<std::string, benchmark::BigO> big_o_;
    std::map<std::string, double> rms_;
    bool errors_ = false;
};

// Takes --yardstick_max=BYTES out of the arguments.
std::int64_t take_yardstick_max(int& argc, char** argv) {
    std::int64_t value = MIB;
    constexpr std::string_view flag = "--yardstick_max=";
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.substr(0, flag.size()) == flag) {
            value = std::strtoll(argv[i] + flag.size(), nullptr, 10);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return value;
}

void register_all(std::int64_t yardstick_max) {
    const std::pair<const char*, void (*)(benchmark::State&)> requests[] = {
        {"request/movePtz/pan_tilt", pan_tilt},  {"request/movePtz/zoom", zoom},
        {"request/movePtz/stop", stop},          {"request/execute/focus", focus},
        {"request/execute/preset", preset},      {"request/handleEvent/arrow", arrow},
        {"request/handleEvent/toggle", toggle},  {"request/round", round_of_five},
        {"instance/init_release", init_release},
    };
    for (const auto& [name, function] : requests) {
        benchmark::RegisterBenchmark(name, function);
    }
    benchmark::RegisterBenchmark("instance/memory", instance_memory)->Iterations(1);

    const std::pair<const char*, TextMaker> texts[] = {{"dense", dense_text},
                                                       {"sparse", sparse_text}};
    for (const auto& [kind, make] : texts) {
        benchmark::RegisterBenchmark((std::string("scan/") + kind).c_str(), scan, make, driver_scan)
            ->RangeMultiplier(4)
            ->Range(SCAN_MIN, SCAN_MAX)
            ->Complexity(benchmark::oN);
    }
    if (yardstick_max >= SCAN_MIN) {
        for (const auto& [kind, make] : texts) {
            benchmark::RegisterBenchmark((std::string("sscanf/") + kind).c_str(), scan, make,
                                         speed_dome::testing::sscanf_read_address)
                ->RangeMultiplier(4)
                ->Range(SCAN_MIN, yardstick_max)
                ->Complexity(benchmark::oAuto);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::int64_t yardstick_max = take_yardstick_max(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }

    // The report keeps the original standard output; the trace lines go to
    // /dev/null, as they would go to a host's unseen console.
    std::FILE* report_file = fdopen(dup(STDOUT_FILENO), "w");
    if (report_file == nullptr || std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::perror("redirecting standard output");
        return 1;
    }
    FileBuffer report_buffer(report_file);
    std::ostream report(&report_buffer);

    register_all(yardstick_max);
    GoalReporter reporter;
    reporter.SetOutputStream(&report);
    reporter.SetErrorStream(&report);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.report_goals(report);
    report.flush();
    benchmark::Shutdown();
    return reporter.errors() ? 1 : 0;
}
