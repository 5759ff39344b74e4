#pragma once

// Counts the allocations a thread makes while it asks for counting. A test
// binary that links AllocationCounter.cpp replaces the global operator new;
// sanitizer runtimes replace it themselves, so such binaries run in the plain
// trees only.

#include <utility>

namespace lumora::audioenginecore::testing {

long allocationCount() noexcept;
void countAllocationsOnThisThread(bool counting) noexcept;

// Allocations made by `body` on the calling thread.
template <class F>
long allocationsDuring(F&& body) {
    const long before = allocationCount();
    countAllocationsOnThisThread(true);
    std::forward<F>(body)();
    countAllocationsOnThisThread(false);
    return allocationCount() - before;
}

}  // namespace lumora::audioenginecore::testing
