#pragma once
// Every form of operator new and delete, replaced for the whole executable
// that links counting_new.cpp, so that a test can tell how often and how much
// the code it calls allocates.

#include <cstddef>

namespace speed_dome::testing {

struct AllocationCount {
    std::size_t allocations = 0;  // successful calls of any operator new
    std::size_t releases = 0;     // calls of any operator delete with a non-null pointer
    std::size_t bytes = 0;        // bytes asked for, summed
};

// Totals since the program started, from all threads.
AllocationCount allocation_count() noexcept;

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
