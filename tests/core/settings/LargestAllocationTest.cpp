/*
 * Routes every global new and delete through malloc and free, and keeps the size of the largest
 * request made while at least one LargestAllocation exists. All probes share the two atomics:
 * constructing one zeroes the largest size and raises the watcher count, and destroying it lowers
 * the count.
 */
#include "LargestAllocation.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>
#include <string>

namespace {

std::atomic<int> g_watchers{0};
std::atomic<std::size_t> g_largest{0};

void* allocate(std::size_t size) {
    if (g_watchers.load(std::memory_order_relaxed) > 0) {
        std::size_t seen = g_largest.load(std::memory_order_relaxed);
        // A failed exchange reloads seen, so the loop ends once the stored value is at least size,
        // even when threads race.
        while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
        }
    }
    // A zero-byte new must still return a non-null pointer, so it asks malloc for one byte.
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

} // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace krn::test {

LargestAllocation::LargestAllocation() {
    g_largest = 0;
    ++g_watchers;
}

LargestAllocation::~LargestAllocation() {
    --g_watchers;
}

std::size_t LargestAllocation::bytes() const {
    return g_largest.load();
}

} // namespace krn::test

namespace krn::test {
namespace {

// The probe itself must see a large request, or a test that trusts it proves nothing.
TEST(LargestAllocation, SeesTheLargestRequest) {
    const LargestAllocation probe;
    const std::string large(1 << 20, 'x');
    std::string small(16, 'y');
    EXPECT_GE(probe.bytes(), large.size());
    // The upper bound shows the probe reports about the string's own buffer and nothing far
    // larger.
    EXPECT_LT(probe.bytes(), 2 * large.size());
}

} // namespace
} // namespace krn::test
