#pragma once

// Double mappings of one stretch of memory, back to back: the byte at
// base + size + i is the byte at base + i. A memory file mapped twice.

#include <cstddef>

extern "C" {

typedef struct vm_storage* vm_storage_ref;

// Null when the size is 0, overflows when rounded to pages, or mapping fails.
vm_storage_ref vm_storage_create(std::size_t size);
void vm_storage_destroy(vm_storage_ref storage);
void* vm_storage_base(vm_storage_ref storage);
std::size_t vm_storage_size(vm_storage_ref storage);
std::size_t vm_storage_page_size(void);
}
