#include "motionsynth/runtime/Resources.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "motionsynth/runtime/Scrambler.h"

// Linked from the resources object (.incbin of the scrambled files).
extern "C" {
extern const unsigned char lum_resource_102_begin[], lum_resource_102_end[];
extern const unsigned char lum_resource_103_begin[], lum_resource_103_end[];
extern const unsigned char lum_resource_104_begin[], lum_resource_104_end[];
}

namespace lum::coreml {

namespace {
struct ResourceRecord {
    int id;
    const unsigned char* begin;
    const unsigned char* end;
};

// The stored bytes are read once per load, into the caller's copy: the
// library's pages of them need not stay resident beside it (the codebooks
// are two megabytes each). A later read brings them back from the file.
void dropStoredPages(const ResourceRecord& record) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(record.begin) + page - 1) & ~(page - 1);
    const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(record.end) & ~(page - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}
}  // namespace

bool load_resource_bytes(int id, std::string& out) noexcept {
    return barrier(false, [&] {
        const ResourceRecord table[] = {
            {102, lum_resource_102_begin, lum_resource_102_end},
            {103, lum_resource_103_begin, lum_resource_103_end},
            {104, lum_resource_104_begin, lum_resource_104_end},
        };
        for (const auto& record : table) {
            if (record.id != id) continue;
            const auto size = static_cast<std::size_t>(record.end - record.begin);
            if (size == 0) return false;
            std::string bytes(reinterpret_cast<const char*>(record.begin), size);
            dropStoredPages(record);
            unscrambleResource(bytes);
            out = std::move(bytes);
            return true;
        }
        return false;
    });
}

}  // namespace lum::coreml
