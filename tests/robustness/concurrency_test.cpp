// SPDX-License-Identifier: Apache-2.0
// Load from many threads at once: 64 instances driven from 16 threads
// through the loaded library, each thread with instances of its own. Each
// thread's frames must equal those of a single-threaded replay of the same
// calls; under ThreadSanitizer any shared state between instances shows up
// as a race.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/driver_library.hpp"
#include "quiet_stdout.hpp"
#include "support/frame_recorder.hpp"
#include "support/library_path.hpp"

namespace speed_dome::testing {
namespace {

// Sixteen threads with four instances each give the addresses 1 to 64, which fit the frame's
// single address byte without two instances sharing one.
constexpr int kThreads = 16;
constexpr int kInstancesPerThread = 4;
constexpr int kCallsPerThread = 10000;

// For Move, a, b and c are pan, tilt and zoom; for Execute, a is the command and b its value;
// Event uses only id and action, which point to string literals and so stay valid in every copy.
struct Call {
    enum Kind { Move, Execute, Event } kind;
    int instance;
    std::int32_t a, b, c;
    const char* id;
    const char* action;
};

// The instance is its index within the thread, 0 to 3, not a handle, so the logs of two runs can
// compare equal.
struct Sent {
    int instance;
    Frame frame;
    bool operator==(const Sent&) const = default;
};

// The context handed to the driver for one instance. The four slots of a thread share one log,
// which therefore also keeps the order of frames across instances.
struct Slot {
    std::vector<Sent>* log;
    int instance;
    std::uint8_t address;
    bool misaddressed = false;
};

// Takes no lock, because a log is written only by the thread that runs its instances. The bytes
// are copied, since the driver builds its frames on the stack. The length is tested first, so an
// empty frame is not read.
void record(void* context, const std::uint8_t* frame, std::int32_t length) {
    auto* slot = static_cast<Slot*>(context);
    if (length < 1 || frame[0] != slot->address) {
        slot->misaddressed = true;
    }
    slot->log->push_back({slot->instance, Frame(frame, frame + length)});
}

// The seed depends only on the thread number, so each run of the test makes the same calls.
std::vector<Call> script_for(int thread) {
    static const char* const ids[] = {"OPEN_CLOSE_MENU", "OK",   "NORTH", "SOUTH", "WEST", "EAST",
                                      "TOGGLE",          "north"};
    static const char* const actions[] = {"press", "release", "Press"};
    static const std::int32_t commands[] = {19, 20, 32, 33, 102, 103, 104, 105, 0};
    std::mt19937 random(static_cast<std::uint32_t>(1000 + thread));
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Half the draws give -1, 0 or 1, a quarter give 0 and a quarter span -10000 to 10000. Zeros
    // are thus frequent, which zoom needs: it drives only when pan and tilt are zero in this
    // demand and the last.
    auto demand = [&]() -> std::int32_t {
        switch (pick(4)) {
        case 0:
            return 0;
        case 1:
            return pick(20001) - 10000;
        default:
            return pick(3) - 1;
        }
    };

    std::vector<Call> calls;
    calls.reserve(kCallsPerThread);
    for (int i = 0; i < kCallsPerThread; ++i) {
        Call call{Call::Move, pick(kInstancesPerThread), 0, 0, 0, nullptr, nullptr};
        switch (pick(3)) {
        case 0:
            // Separate statements fix the order of the draws; as arguments of one call they could
            // be evaluated in any order.
            call.a = demand();
            call.b = demand();
            call.c = demand();
            break;
        case 1:
            call.kind = Call::Execute;
            call.a = commands[pick(9)];
            // Values run from -2 to 8, so negative ones and zero occur too.
            call.b = pick(11) - 2;
            break;
        default:
            call.kind = Call::Event;
            call.id = ids[pick(8)];
            call.action = actions[pick(3)];
            break;
        }
        calls.push_back(call);
    }
    return calls;
}

struct ThreadResult {
    std::vector<Sent> log;
    bool misaddressed = false;
    bool bad_result = false;
};

// Runs one thread's calls on instances of its own, created and released here.
void run(const domectl::DriverLibrary& driver, int thread, const std::vector<Call>& calls,
         ThreadResult& result) {
    Slot slots[kInstancesPerThread];
    void* handles[kInstancesPerThread];
    for (int k = 0; k < kInstancesPerThread; ++k) {
        // Thread 15 with k = 3 gets 1 + 60 + 3 = 64.
        const int address = 1 + thread * kInstancesPerThread + k;
        // Filled before init, which receives the slot's address; the array must stay in place
        // until the release below.
        slots[k] = {&result.log, k, static_cast<std::uint8_t>(address), false};
        const std::string text =
            "<p><parameter name='address'>" + std::to_string(address) + "</parameter></p>";
        handles[k] = driver.init(&slots[k], nullptr, text.c_str(), &record, nullptr);
    }
    for (const Call& call : calls) {
        void* dome = handles[call.instance];
        switch (call.kind) {
        case Call::Move:
            result.bad_result |= driver.movePtz(dome, call.a, call.b, call.c) != 0;
            break;
        case Call::Execute: {
            const std::int32_t r = driver.execute(dome, call.a, call.b);
            // The three results the driver defines are all accepted, as the script mixes commands
            // and values freely.
            result.bad_result |= r != 0 && r != -1 && r != -2;
            break;
        }
        case Call::Event:
            driver.handleEvent(dome, call.id, call.action);
            break;
        }
    }
    for (int k = 0; k < kInstancesPerThread; ++k) {
        // Release comes before the flag is read, so a frame sent during release is checked as
        // well.
        driver.release(handles[k]);
        result.misaddressed |= slots[k].misaddressed;
    }
}

TEST(Concurrency, SixtyFourInstancesFromSixteenThreadsMatchASingleThreadedReplay) {
    const domectl::DriverLibrary driver(speed_dome_library_path);
    std::vector<std::vector<Call>> scripts;
    for (int t = 0; t < kThreads; ++t) {
        scripts.push_back(script_for(t));
    }

    // Sized up front, so the references the threads hold to their elements stay valid.
    std::vector<ThreadResult> concurrent(kThreads);
    std::vector<ThreadResult> replayed(kThreads);
    {
        const QuietStdout quiet;
        // All threads start together, so their calls overlap as much as they can.
        std::atomic<int> waiting{kThreads};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                waiting.fetch_sub(1);
                // The count reaches zero only when the last thread has arrived.
                while (waiting.load() > 0) {
                    std::this_thread::yield();
                }
                run(driver, t, scripts[static_cast<std::size_t>(t)],
                    concurrent[static_cast<std::size_t>(t)]);
            });
        }
        // Joining first lets the replay run alone and makes the threads' results visible here.
        for (std::thread& thread : threads) {
            thread.join();
        }
        for (int t = 0; t < kThreads; ++t) {
            run(driver, t, scripts[static_cast<std::size_t>(t)],
                replayed[static_cast<std::size_t>(t)]);
        }
    }

    for (std::size_t t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(::testing::Message() << "thread " << t);
        EXPECT_FALSE(concurrent[t].misaddressed);
        EXPECT_FALSE(concurrent[t].bad_result);
        // Thousands of calls send thousands of frames; an empty log proves nothing.
        EXPECT_GT(replayed[t].log.size(), static_cast<std::size_t>(kCallsPerThread / 2));
        // Comparing inside EXPECT_TRUE makes a failure print the two sizes instead of thousands of
        // frames.
        EXPECT_TRUE(concurrent[t].log == replayed[t].log)
            << concurrent[t].log.size() << " frames against " << replayed[t].log.size()
            << " in the replay";
    }
}

}  // namespace
}  // namespace speed_dome::testing
