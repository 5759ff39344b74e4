#pragma once

namespace lumora::platform {

// Hands the pages the allocator holds free back to the system. A closed
// window frees its widgets, pictures and text layouts, but the allocator
// keeps the pages they lay on (in the main heap and in each thread's arena)
// until something else reuses them, which in an idle app is never.
void releaseFreedMemory();

}  // namespace lumora::platform
