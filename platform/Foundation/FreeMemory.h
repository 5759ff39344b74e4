#pragma once

// Hands the heap's free pages back to the system. The allocator keeps freed
// memory for reuse: after a burst (a reply's audio and frames, the first
// run's downloads and images) the process would hold its peak for good.
// Costs a walk of the free lists, a few milliseconds: call it when a burst
// is over, not on a hot path.

namespace lumora::platform {

void releaseFreeMemory();

}  // namespace lumora::platform
