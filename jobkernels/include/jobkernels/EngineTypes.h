// The engine's value types and containers as job records hold them. The layouts are the
// engine's ABI: records are filled by the renderer and read by the kernels byte for byte,
// so every size and offset is pinned below.
#pragma once

#include <cstddef>
#include <cstdint>

namespace jobkernels {

struct Vector3 {
    float x, y, z;
};

struct Float2 {
    float x, y;
};

struct Quaternion {
    float x, y, z, w;
};

// Column-major: m[column * 4 + row].
struct Matrix4x4 {
    float m[16];
};

struct Hash128 {
    uint32_t words[4];
};

// Binding version, then six data words; the engine decides what the words point at.
struct AnimationStream {
    uint32_t bindingVersion;
    uint32_t reserved;
    uint64_t data[6];
};

struct TransformStreamHandle {
    uint32_t bindingVersion;
    int32_t handleIndex;
    int32_t skeletonIndex;
};

struct PropertyStreamHandle {
    uint32_t bindingVersion;
    int32_t handleIndex;
    int32_t valueArrayIndex;
    int32_t bindType;
};

inline constexpr int32_t kPropertyBindFloat = 5;
inline constexpr int32_t kPropertyUnbound = 0;

struct TransformSceneHandle {
    uint32_t valid;
    int32_t handleIndex;
};

// The engine's array: data, length in elements, allocator label.
template <class T>
struct NativeArray {
    T* data;
    int32_t length;
    int32_t allocatorLabel;
};

struct ListHeader {
    void* data;
    int32_t length;
    int32_t capacity;
    int32_t allocatorLabel;
    int32_t reserved;
};

// The engine's growable list is one pointer to its header.
template <class T>
struct NativeList {
    ListHeader* header;
};

// Allocator labels at or above this go through the shared allocator table.
inline constexpr int32_t kFirstTableAllocatorLabel = 64;
// The temporary arena: reset by the engine after each execution.
inline constexpr int32_t kTempAllocatorLabel = 2;
inline constexpr int32_t kPersistentAllocatorLabel = 4;

// One entry of the shared allocator table, indexed by allocator label.
struct AllocatorTableEntry {
    void* (*allocate)(void* context, int64_t size, int32_t alignment);
    void (*free)(void* context, void* block);
    void* context;
    void* reserved;
};

inline constexpr uint32_t kAllocatorTableSize = 524288;
inline constexpr uint32_t kAllocatorTableAlignment = 16;
inline constexpr int32_t kAllocatorTableEntries =
    static_cast<int32_t>(kAllocatorTableSize / sizeof(AllocatorTableEntry));

// The work-stealing ranges record of a parallel job; the engine owns its contents.
struct JobRanges;

static_assert(sizeof(Vector3) == 12 && sizeof(Quaternion) == 16 && sizeof(Matrix4x4) == 64);
static_assert(sizeof(AnimationStream) == 56 && offsetof(AnimationStream, data) == 8);
static_assert(sizeof(TransformStreamHandle) == 12 && offsetof(TransformStreamHandle, handleIndex) == 4 &&
              offsetof(TransformStreamHandle, skeletonIndex) == 8);
static_assert(sizeof(PropertyStreamHandle) == 16 && offsetof(PropertyStreamHandle, handleIndex) == 4 &&
              offsetof(PropertyStreamHandle, valueArrayIndex) == 8 && offsetof(PropertyStreamHandle, bindType) == 12);
static_assert(sizeof(TransformSceneHandle) == 8 && offsetof(TransformSceneHandle, handleIndex) == 4);
static_assert(sizeof(NativeArray<float>) == 16 && offsetof(NativeArray<float>, length) == 8 &&
              offsetof(NativeArray<float>, allocatorLabel) == 12);
static_assert(sizeof(ListHeader) == 24 && offsetof(ListHeader, length) == 8 && offsetof(ListHeader, capacity) == 12 &&
              offsetof(ListHeader, allocatorLabel) == 16);
static_assert(sizeof(NativeList<float>) == 8);
static_assert(sizeof(AllocatorTableEntry) == 32);

} // namespace jobkernels
