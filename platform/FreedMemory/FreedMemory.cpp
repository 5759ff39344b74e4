/*
 * Asks glibc to trim its heaps; with another C library it does nothing.
 */
#include "FreedMemory/FreedMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace lumora::platform {

void releaseFreedMemory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

}  // namespace lumora::platform
