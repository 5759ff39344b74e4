#include "Foundation/FreeMemory.h"

#include <malloc.h>

namespace lumora::platform {

void releaseFreeMemory() { malloc_trim(0); }

void useFewMallocArenas() { mallopt(M_ARENA_MAX, 4); }

}  // namespace lumora::platform
