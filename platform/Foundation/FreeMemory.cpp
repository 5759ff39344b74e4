/*
 * Thin wrappers over glibc's malloc controls; what those calls return is ignored.
 */
#include "Foundation/FreeMemory.h"

#include <malloc.h>

namespace lumora::platform {

void releaseFreeMemory() { malloc_trim(0); }

void useFewMallocArenas() { mallopt(M_ARENA_MAX, 4); }

void mapLargeBlocksAlways() { mallopt(M_MMAP_THRESHOLD, 128 * 1024); }

}  // namespace lumora::platform
