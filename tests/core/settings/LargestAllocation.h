#pragma once

#include <cstddef>

namespace krn::test {

/// Watches the allocations made through operator new while it lives and keeps the largest
/// single request: a test can show that hostile input never makes the code ask for much.
/// It replaces the global operator new of this test program only (LargestAllocationTest.cpp),
/// which is why it lives beside these tests rather than in the shared support library.
class LargestAllocation {
public:
    LargestAllocation();
    ~LargestAllocation();
    LargestAllocation(const LargestAllocation&) = delete;
    LargestAllocation& operator=(const LargestAllocation&) = delete;

    /// The largest request so far, in bytes.
    [[nodiscard]] std::size_t bytes() const;
};

} // namespace krn::test
