#pragma once

// The allocator's hold on memory.

namespace lumora::platform {

// Hands the heap's free pages back to the system. The allocator keeps freed
// memory for reuse: after a burst (a reply's audio and frames, the first
// run's downloads and images) the process would hold its peak for good.
// Costs a walk of the free lists, a few milliseconds: call it when a burst
// is over, not on a hot path.
void releaseFreeMemory();

// Caps the allocator's arenas at four. By default a thread that finds the
// arenas busy gets one of its own (up to eight per core), and every arena
// keeps what was freed in it: a process of some forty threads, few of them
// busy at once, would hold a megabyte or more for each. Call first thing in
// main, before any thread exists.
void useFewMallocArenas();

// Serves every block of 128 KiB or more from a mapping of its own, returned
// to the system when freed. By default the threshold rises to the largest
// block freed so far (up to 32 MiB), after which such blocks come from the
// heap and their pages stay with it. Call first thing in main.
void mapLargeBlocksAlways();

}  // namespace lumora::platform
