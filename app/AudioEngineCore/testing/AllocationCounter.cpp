/*
 * Replaces the global allocation operators with malloc and free, counting requests from threads
 * that have switched counting on. The switch is per thread but the total is shared, so a caller
 * compares two readings and should not expect it to start at zero.
 */
#include "AudioEngineCore/testing/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
thread_local bool countingThisThread = false;
std::atomic<long> allocations{0};

void* allocate(std::size_t size) {
    if (countingThisThread) allocations.fetch_add(1, std::memory_order_relaxed);
    // `malloc(0)` may return null, which would be taken for exhausted memory, so an empty request
    // asks for one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace lumora::audioenginecore::testing {

long allocationCount() noexcept { return allocations.load(); }
void countAllocationsOnThisThread(bool counting) noexcept { countingThisThread = counting; }

}  // namespace lumora::audioenginecore::testing
