#include "VMRingBuffer/VMStorage.h"

#include <cstdlib>
#include <limits>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

struct vm_storage {
    void* base;
    std::size_t size;
};

extern "C" {

std::size_t vm_storage_page_size(void) { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

vm_storage_ref vm_storage_create(std::size_t size) {
    const std::size_t page = vm_storage_page_size();
    if (size == 0 || size > std::numeric_limits<std::size_t>::max() - (page - 1)) return nullptr;
    const std::size_t rounded = (size + page - 1) / page * page;
    if (rounded == 0 || rounded > std::numeric_limits<std::size_t>::max() / 2) return nullptr;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = memfd_create("lumora-ring", MFD_CLOEXEC);
        if (fd < 0) continue;
        if (ftruncate(fd, static_cast<off_t>(rounded)) != 0) {
            close(fd);
            continue;
        }
        // Reserve both halves, then put the same file over each.
        void* reserved = mmap(nullptr, 2 * rounded, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (reserved == MAP_FAILED) {
            close(fd);
            continue;
        }
        auto* base = static_cast<char*>(reserved);
        void* lower = mmap(base, rounded, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0);
        void* upper = lower == MAP_FAILED ? MAP_FAILED
                                          : mmap(base + rounded, rounded, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0);
        close(fd);
        if (lower != base || upper != base + rounded) {
            munmap(base, 2 * rounded);
            continue;
        }
        auto* storage = static_cast<vm_storage*>(std::calloc(1, sizeof(vm_storage)));
        if (!storage) {
            munmap(base, 2 * rounded);
            return nullptr;
        }
        storage->base = base;
        storage->size = rounded;
        return storage;
    }
    return nullptr;
}

void vm_storage_destroy(vm_storage_ref storage) {
    if (!storage) return;
    munmap(storage->base, 2 * storage->size);
    std::free(storage);
}

void* vm_storage_base(vm_storage_ref storage) { return storage ? storage->base : nullptr; }
std::size_t vm_storage_size(vm_storage_ref storage) { return storage ? storage->size : 0; }
}
