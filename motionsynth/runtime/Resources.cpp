#include "motionsynth/runtime/Resources.h"

#include <cstddef>

#include "motionsynth/runtime/Pages.h"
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
            // The stored bytes are read once per load, into this copy: the
            // library's pages of them need not stay resident beside it (the
            // codebooks are two megabytes each).
            releasePagesWithin(record.begin, record.end);
            unscrambleResource(bytes);
            out = std::move(bytes);
            return true;
        }
        return false;
    });
}

}  // namespace lum::coreml
