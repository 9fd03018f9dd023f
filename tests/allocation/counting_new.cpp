// SPDX-License-Identifier: Apache-2.0
#include "counting_new.hpp"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

// Replaces the global operator new and delete with versions built on malloc and free that keep
// process-wide totals. The new forms all lead to allocate(), the non-throwing ones through
// allocate_nothrow(), and the delete forms all lead to release(). The alignment given to delete
// must match the one given to new, since it alone decides how the block is freed. The counters are
// constant-initialized, so allocations made while other static objects are being constructed are
// counted too.
std::atomic<std::size_t> allocations{0};
std::atomic<std::size_t> releases{0};
std::atomic<std::size_t> bytes{0};
// A flag, not a depth count: destroying one RefusedAllocations ends the refusal for the whole
// process.
std::atomic<bool> refusing{false};
std::atomic<std::size_t> refusals{0};

#if !defined(SPEED_DOME_KEEP_OPERATOR_NEW)

// Adds the size the caller asked for, not the padded size taken from malloc. Relaxed order is
// enough because the counters are plain totals and publish no other data.
void* counted(void* p, std::size_t size) noexcept {
    if (p != nullptr) {
        allocations.fetch_add(1, std::memory_order_relaxed);
        bytes.fetch_add(size, std::memory_order_relaxed);
    }
    return p;
}

// malloc has no portable aligned counterpart (MinGW lacks aligned_alloc), so
// an over-aligned block is carved out of a larger one that remembers its start.
void* aligned_block(std::size_t size, std::size_t alignment) noexcept {
    // Room for the worst-case shift plus one pointer. With 8-byte pointers, size 64 and alignment
    // 64 ask malloc for 136 bytes; if raw is 0x1010, base is 0x1018 and aligned is 0x1040, with
    // raw stored at 0x1038.
    const std::size_t extra = alignment + sizeof(void*);
    // Without this test the sum could wrap round and a huge request would get a tiny block.
    if (size > SIZE_MAX - extra) {
        return nullptr;
    }
    void* raw = std::malloc(size + extra);
    if (raw == nullptr) {
        return nullptr;
    }
    const auto base = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
    // Rounding up by masking works only for a power of two, which alignments are.
    const std::uintptr_t aligned =
        (base + alignment - 1) & ~(static_cast<std::uintptr_t>(alignment) - 1);
    reinterpret_cast<void**>(aligned)[-1] = raw;
    return reinterpret_cast<void*>(aligned);
}

// Valid only for a pointer from aligned_block; any other has no start address stored below it.
void free_aligned_block(void* p) noexcept { std::free(static_cast<void**>(p)[-1]); }

// The throwing forms retry through the new-handler, as the default ones do.
void* allocate(std::size_t size, std::size_t alignment) {
    // Refusal comes before the new-handler is consulted, so a handler cannot undo it.
    if (refusing.load(std::memory_order_relaxed)) {
        refusals.fetch_add(1, std::memory_order_relaxed);
        throw std::bad_alloc();
    }
    // A zero-byte new must still give a non-null pointer, which malloc(0) does not promise. The
    // byte total still grows by 0.
    const std::size_t n = size == 0 ? 1 : size;
    for (;;) {
        void* p =
            alignment > alignof(std::max_align_t) ? aligned_block(n, alignment) : std::malloc(n);
        if (p != nullptr) {
            return counted(p, size);
        }
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            throw std::bad_alloc();
        }
        // The handler must free memory, throw or end the program; if it merely returns, the loop
        // tries again.
        handler();
    }
}

void* allocate_nothrow(std::size_t size, std::size_t alignment) noexcept {
    try {
        return allocate(size, alignment);
    } catch (...) {
        // Catches everything, since a new-handler may throw, and an exception leaving a noexcept
        // function would end the program.
        return nullptr;
    }
}

void release(void* p, std::size_t alignment) noexcept {
    if (p == nullptr) {
        return;
    }
    releases.fetch_add(1, std::memory_order_relaxed);
    // The same threshold as in allocate(); if the two differed, free would get a pointer malloc
    // never returned.
    if (alignment > alignof(std::max_align_t)) {
        free_aligned_block(p);
    } else {
        std::free(p);
    }
}

// Below any real alignment, so it selects the plain malloc and free path.
constexpr std::size_t PLAIN = 0;

std::size_t value(std::align_val_t alignment) { return static_cast<std::size_t>(alignment); }

#endif  // !SPEED_DOME_KEEP_OPERATOR_NEW

}  // namespace

namespace speed_dome::testing {

AllocationCount allocation_count() noexcept {
    // Three separate loads, so the figures belong together only while no other thread allocates.
    return {allocations.load(std::memory_order_relaxed), releases.load(std::memory_order_relaxed),
            bytes.load(std::memory_order_relaxed)};
}

RefusedAllocations::RefusedAllocations() noexcept {
    // Cleared before refusal starts, so each guard counts from zero.
    refusals.store(0, std::memory_order_relaxed);
    refusing.store(true, std::memory_order_relaxed);
}

RefusedAllocations::~RefusedAllocations() { refusing.store(false, std::memory_order_relaxed); }

std::size_t RefusedAllocations::refused() const noexcept {
    return refusals.load(std::memory_order_relaxed);
}

}  // namespace speed_dome::testing

#if !defined(SPEED_DOME_KEEP_OPERATOR_NEW)

void* operator new(std::size_t size) { return allocate(size, PLAIN); }
void* operator new[](std::size_t size) { return allocate(size, PLAIN); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate_nothrow(size, PLAIN);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate_nothrow(size, PLAIN);
}
void* operator new(std::size_t size, std::align_val_t a) { return allocate(size, value(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate(size, value(a)); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate_nothrow(size, value(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate_nothrow(size, value(a));
}

void operator delete(void* p) noexcept { release(p, PLAIN); }
void operator delete[](void* p) noexcept { release(p, PLAIN); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p, PLAIN); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p, PLAIN); }
// The sized forms ignore the size, as free needs only the pointer.
void operator delete(void* p, std::size_t) noexcept { release(p, PLAIN); }
void operator delete[](void* p, std::size_t) noexcept { release(p, PLAIN); }
void operator delete(void* p, std::align_val_t a) noexcept { release(p, value(a)); }
void operator delete[](void* p, std::align_val_t a) noexcept { release(p, value(a)); }
void operator delete(void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
    release(p, value(a));
}
void operator delete[](void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
    release(p, value(a));
}
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept { release(p, value(a)); }
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept { release(p, value(a)); }

#endif  // !SPEED_DOME_KEEP_OPERATOR_NEW
