// SPDX-License-Identifier: Apache-2.0
#pragma once
// Every form of operator new and delete, replaced for the whole executable
// that links counting_new.cpp, so that a test can tell how often and how much
// the code it calls allocates, and can make allocations fail.
//
// ThreadSanitizer's runtime defines every form itself, so a build with it
// (SPEED_DOME_KEEP_OPERATOR_NEW) keeps the runtime's: nothing is counted or
// refused there, and the tests that need either are not run.

#include <cstddef>

namespace speed_dome::testing {

struct AllocationCount {
    std::size_t allocations = 0;  // successful calls of any operator new
    std::size_t releases = 0;     // calls of any operator delete with a non-null pointer
    std::size_t bytes = 0;        // bytes asked for, summed
};

// Totals since the program started, from all threads.
AllocationCount allocation_count() noexcept;

// While one is alive, every allocation from any thread fails: the
// non-throwing forms give null, the others throw std::bad_alloc.
class RefusedAllocations {
  public:
    RefusedAllocations() noexcept;
    ~RefusedAllocations();
    RefusedAllocations(const RefusedAllocations&) = delete;
    RefusedAllocations& operator=(const RefusedAllocations&) = delete;

    // How many allocations were refused so far.
    std::size_t refused() const noexcept;
};

// The counts between construction and the call of `taken()`.
class AllocationWindow {
  public:
    AllocationWindow() noexcept : start_(allocation_count()) {}

    AllocationCount taken() const noexcept {
        const AllocationCount now = allocation_count();
        return {now.allocations - start_.allocations, now.releases - start_.releases,
                now.bytes - start_.bytes};
    }

  private:
    AllocationCount start_;
};

}  // namespace speed_dome::testing
