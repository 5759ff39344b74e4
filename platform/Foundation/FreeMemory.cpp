#include "Foundation/FreeMemory.h"

#include <malloc.h>

namespace lumora::platform {

void releaseFreeMemory() { malloc_trim(0); }

}  // namespace lumora::platform
