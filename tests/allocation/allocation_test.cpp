// SPDX-License-Identifier: Apache-2.0
// How often the driver allocates, counted through replaced operator new and
// delete: once per instance, in qxdll_init, and never for a request. The
// exports are compiled into this test, so these are the library's own calls.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "counting_new.hpp"
#include "interface/driver_instance.hpp"
#include "sensormatic_speed_dome_ultra.h"

namespace speed_dome::testing {
namespace {

// Proves first that the counters see each form of new and delete, then uses them to hold the
// driver to one allocation per instance. Measurements share one shape: inputs are built
// beforehand, an AllocationWindow opens, the calls run, and taken() reads the difference before
// any googletest check. That order matters because the totals cover the whole process, so a string
// or message built inside the window would count as the driver's. Only operator new and delete are
// seen; a direct malloc is not.
constexpr char TYPICAL_PARAMETERS[] =
    "<parameters><parameter name='address'>5</parameter></parameters>";

// A real function rather than null, so that the hand-over to the host runs too, while the receiver
// itself allocates nothing.
void no_send(void*, const std::uint8_t*, std::int32_t) {}

// Keeps the compiler from pairing a new with its delete and eliding both.
template <typename T>
T* escape(T* p) {
    // The compiler must keep each access to a volatile object, so storing the pointer and reading
    // it back makes the block count as used. Each T has its own sink.
    static T* volatile sink;
    sink = p;
    return sink;
}

// The counter itself: if it missed a form of new or delete, every "no
// allocation" below would pass for the wrong reason.
TEST(AllocationCounter, SeesEveryFormOfNewAndDelete) {
    // Aligned beyond what plain new guarantees on common platforms, so that new and delete pick
    // their std::align_val_t overloads.
    struct alignas(64) Wide {
        char bytes[64];
    };
    // The lambdas are wrapped before any window opens, since building a std::function may itself
    // allocate. The container entry uses 100 characters because a short string would stay inside
    // the std::string object and allocate nothing.
    const std::vector<std::pair<const char*, std::function<void()>>> forms = {
        {"new/delete", [] { delete escape(new int(1)); }},
        {"new[]/delete[]", [] { delete[] escape(new int[3]); }},
        {"nothrow new", [] { delete escape(new (std::nothrow) int(1)); }},
        {"nothrow new[]", [] { delete[] escape(new (std::nothrow) int[3]); }},
        {"aligned new", [] { delete escape(new Wide); }},
        {"aligned new[]", [] { delete[] escape(new Wide[2]); }},
        {"aligned nothrow new", [] { delete escape(new (std::nothrow) Wide); }},
        {"library container", [] { escape(std::string(100, 'x').data()); }},
    };
    for (const auto& [name, form] : forms) {
        const AllocationWindow window;
        form();
        const AllocationCount count = window.taken();
        EXPECT_EQ(count.allocations, 1U) << name;
        EXPECT_EQ(count.releases, 1U) << name;
        // The size need only be positive: an array form or a library may ask for more bytes than
        // the expression shows.
        EXPECT_GT(count.bytes, 0U) << name;
    }
}

TEST(AllocationCounter, AlignedBlocksHonourTheirAlignment) {
    struct alignas(256) Wider {
        char bytes[8];
    };
    auto* p = escape(new Wider);
    // 256 is well above the alignment malloc usually gives, so this exercises the rounding in
    // aligned_block.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 256, 0U);
    delete p;
}

TEST(InstanceAllocation, InitAllocatesOneInstanceWhateverItsParameters) {
    const std::string long_text = [] {
        std::string text;
        // Each round adds 76 characters, so the loop ends after 863 rounds with 65588. The
        // finished string must outlive the cases, which keep only its c_str() pointer.
        while (text.size() < 64 * 1024) {
            text += "<parameter name='address'>9</parameter> <parameter name='zoom'>x</parameter>";
        }
        return text;
    }();
    struct Case {
        const char* name;
        const char* parameters;
        SendFunction send;
    };
    const Case cases[] = {
        {"typical", TYPICAL_PARAMETERS, no_send},
        {"null text", nullptr, no_send},
        {"empty text", "", no_send},
        {"64 KiB of elements", long_text.c_str(), no_send},
        {"null send function", TYPICAL_PARAMETERS, nullptr},
    };
    for (const Case& c : cases) {
        const AllocationWindow init_window;
        void* dome = qxdll_init(nullptr, nullptr, c.parameters, c.send, nullptr);
        const AllocationCount init = init_window.taken();
        ASSERT_NE(dome, nullptr) << c.name;
        EXPECT_EQ(init.allocations, 1U) << c.name;
        // Equality with the size of one DriverInstance shows that no copy of the parameter text
        // goes through operator new, even for the 64 KiB case.
        EXPECT_EQ(init.bytes, sizeof(DriverInstance)) << c.name;
        EXPECT_EQ(init.releases, 0U) << c.name;

        // A second window starts from new totals, which keeps init's allocation out of the figures
        // for release.
        const AllocationWindow release_window;
        qxdll_release(dome);
        const AllocationCount release = release_window.taken();
        EXPECT_EQ(release.allocations, 0U) << c.name;
        EXPECT_EQ(release.releases, 1U) << c.name;
    }
}

TEST(InstanceAllocation, ReleasingNullFreesNothing) {
    const AllocationWindow window;
    qxdll_release(nullptr);
    const AllocationCount count = window.taken();
    EXPECT_EQ(count.allocations, 0U);
    EXPECT_EQ(count.releases, 0U);
}

// Every kind of request, and the discovery calls, on a live instance.
TEST(RequestAllocation, NoRequestAllocatesOrFrees) {
    // Both limits are constants read by value, so the lambdas below can use them without a
    // capture.
    constexpr std::int32_t high = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t low = std::numeric_limits<std::int32_t>::min();
    using Request = std::function<void(void*)>;
    // The order is part of the test: all requests run on one instance, so "pan and tilt again"
    // repeats a motion already under way, "reversal" turns it round and "stop" ends it. Moving an
    // entry changes which path its neighbours take.
    const std::vector<std::pair<const char*, Request>> requests = {
        {"first idle move", [](void* d) { qxdll_movePtz(d, 0, 0, 0); }},
        {"pan and tilt", [](void* d) { qxdll_movePtz(d, -5000, 3000, 0); }},
        {"pan and tilt again", [](void* d) { qxdll_movePtz(d, -5000, 3000, 0); }},
        {"reversal", [](void* d) { qxdll_movePtz(d, 5000, -3000, 0); }},
        {"extreme demands", [](void* d) { qxdll_movePtz(d, low, high, low); }},
        {"stop", [](void* d) { qxdll_movePtz(d, 0, 0, 0); }},
        {"zoom in", [](void* d) { qxdll_movePtz(d, 0, 0, 1); }},
        {"zoom out", [](void* d) { qxdll_movePtz(d, 0, 0, -1); }},
        {"zoom stop", [](void* d) { qxdll_movePtz(d, 0, 0, 0); }},
        {"focus", [](void* d) { qxdll_execute(d, 19, 1); }},
        {"iris", [](void* d) { qxdll_execute(d, 20, -1); }},
        {"iris sequence", [](void* d) { qxdll_execute(d, 33, 0); }},
        {"iris sequence off", [](void* d) { qxdll_execute(d, 32, 0); }},
        {"preset A", [](void* d) { qxdll_execute(d, 102, 7); }},
        {"preset B", [](void* d) { qxdll_execute(d, 103, 1); }},
        {"preset out of range", [](void* d) { qxdll_execute(d, 102, 8); }},
        {"preset C", [](void* d) { qxdll_execute(d, 104, 99); }},
        {"unknown command", [](void* d) { qxdll_execute(d, 18, 0); }},
        {"menu twice",
         [](void* d) {
             // Two presses are needed to reach both outcomes: the first sends no frame and the
             // second sends three.
             qxdll_handleEvent(d, "OPEN_CLOSE_MENU", "press");
             qxdll_handleEvent(d, "OPEN_CLOSE_MENU", "press");
         }},
        {"ok", [](void* d) { qxdll_handleEvent(d, "OK", "press"); }},
        {"arrows",
         [](void* d) {
             for (const char* id : {"NORTH", "SOUTH", "WEST", "EAST"}) {
                 qxdll_handleEvent(d, id, "press");
                 qxdll_handleEvent(d, id, "release");
             }
         }},
        {"toggle and zoom arrows",
         [](void* d) {
             // While TOGGLE is held the arrows send different frames, so the release at the end
             // puts the instance back for the entries that follow.
             qxdll_handleEvent(d, "TOGGLE", "press");
             qxdll_handleEvent(d, "NORTH", "press");
             qxdll_handleEvent(d, "SOUTH", "press");
             qxdll_handleEvent(d, "TOGGLE", "release");
         }},
        {"unknown and null event",
         [](void* d) {
             // Names are matched by exact case, so "north" is an unknown element.
             qxdll_handleEvent(d, "north", "press");
             qxdll_handleEvent(d, nullptr, "press");
             qxdll_handleEvent(d, "OK", nullptr);
         }},
        {"discovery",
         [](void*) {
             qxdll_getModelList(nullptr);
             qxdll_getCapabilities(nullptr);
             qxdll_getIcon(nullptr, 0, nullptr);
         }},
        {"null handle",
         [](void*) {
             qxdll_movePtz(nullptr, 1, 1, 1);
             qxdll_execute(nullptr, 19, 1);
             qxdll_handleEvent(nullptr, "OK", "press");
         }},
    };

    // Created before the first window, so the one allocation of init is not charged to a request.
    void* dome = qxdll_init(nullptr, nullptr, TYPICAL_PARAMETERS, no_send, nullptr);
    ASSERT_NE(dome, nullptr);
    for (const auto& [name, request] : requests) {
        // One window per request lets a failure name the request that allocated.
        const AllocationWindow window;
        request(dome);
        const AllocationCount count = window.taken();
        EXPECT_EQ(count.allocations, 0U) << name;
        EXPECT_EQ(count.releases, 0U) << name;
    }
    qxdll_release(dome);
}

}  // namespace
}  // namespace speed_dome::testing
