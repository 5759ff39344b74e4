// Memory the library holds but no longer reads, handed back page by page.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace lum {

// The whole pages within [begin, end): the pages at either end that the
// range only partly covers are left out (empty when last <= first).
struct PageRange {
    std::uintptr_t first = 0, last = 0;
    std::size_t bytes() const { return last > first ? last - first : 0; }
};
inline PageRange wholePagesWithin(const void* begin, const void* end) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    return {(reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1),
            reinterpret_cast<std::uintptr_t>(end) & ~(page - 1)};
}

// Gives the whole pages within [begin, end) back to the system. Pages of a
// file come back from the file when read again, anonymous ones as zeros.
inline void releasePagesWithin(const void* begin, const void* end) {
    const PageRange pages = wholePagesWithin(begin, end);
    if (pages.bytes() > 0) ::madvise(reinterpret_cast<void*>(pages.first), pages.bytes(), MADV_DONTNEED);
}

}  // namespace lum
