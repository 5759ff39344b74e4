// What every kernel of the bundle shares: the bound engine slots, the abort that unwinds a job
// back to its entry, checked access to arrays and lists, the stream and property checks, the
// engine's maths and the basis change between the two rig conventions.
#pragma once

#include "jobkernels/EngineApi.h"
#include "jobkernels/VectorMath.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstring>
#include <limits>

namespace jobkernels::detail {

// One slot per engine function, shared by every kernel; written only by the initialisers.
extern void* g_slots[kEngineFunctionCount];
// The engine's shared allocator table, fetched by the statics initialisers that need it.
extern AllocatorTableEntry* g_allocatorTable;

// The caller supplies the signature through Fn, and the cast checks neither that it matches nor
// that the slot is filled. The function f therefore has to be listed in the kernel's Bindings, and
// its externals initialiser has to run before the first call.
template <class Fn>
inline Fn slot(EngineFunction f) {
    return reinterpret_cast<Fn>(g_slots[static_cast<int>(f)]);
}

// These strings have static storage, which matters because KernelAbort keeps only the pointer to
// its kind.
inline constexpr const char* kInvalidOperation = "System.InvalidOperationException";
inline constexpr const char* kIndexOutOfRange = "System.IndexOutOfRangeException";
inline constexpr const char* kNullReference = "System.NullReferenceException";

// Thrown by a kernel to end its job; caught by the entry, never leaves the bundle.
struct KernelAbort {
    // Not copied, so it must point at text that outlives the unwinding, such as the constants
    // above.
    const char* kind;
    // Stored inside the thrown object, so the text survives the frame that built it and needs no
    // allocation of its own.
    char message[192];
};

// The checks below rely on [[noreturn]]: at() goes straight on to index the array after
// outOfRange, with no return between them.
[[noreturn]] void fail(const char* kind, const char* message);
// Aborts with "System.IndexOutOfRangeException" naming the field whose size does not fit.
[[noreturn]] void outOfRange(const char* field);

// --- arrays -------------------------------------------------------------------------------

template <class T>
inline void requireLength(const NativeArray<T>& array, int64_t count, const char* field) {
    // A count of 0 passes even when data is null, so a job with no bones may leave its arrays
    // empty. A count of 3 against a length of 2 aborts. Once this has passed, a loop up to count
    // can index array.data directly.
    if (count < 0 || count > array.length || (count > 0 && array.data == nullptr)) outOfRange(field);
}

// The index is 64-bit so that a computed position is compared before anything narrows it. The
// result is a reference into the array's own memory, so writing through it changes the job's data.
template <class T>
inline T& at(const NativeArray<T>& array, int64_t index, const char* field) {
    if (index < 0 || index >= array.length || array.data == nullptr) outOfRange(field);
    return array.data[index];
}

// A one-element cell: element 0 only.
template <class T>
inline T& cell(const NativeArray<T>& array, const char* field) {
    // An empty or null cell aborts in at(), so callers can read or assign the result without a
    // test of their own.
    return at(array, 0, field);
}

// The check for optional arrays: it answers false where at() would abort.
inline bool hasData(const NativeArray<float>& array) { return array.data != nullptr && array.length > 0; }

// --- growable lists -----------------------------------------------------------------------

// Grows, appends to and consumes from the front of one engine list.
template <class T>
class List {
public:
    // Establishes what the other methods rely on: a header exists, 0 <= length <= capacity, and
    // data is non-null whenever length is above 0. An empty list with null data is accepted,
    // because reserve() can give it its first block.
    List(const NativeList<T>& list, const char* field) : header_(list.header), field_(field) {
        if (header_ == nullptr || header_->length < 0 || header_->capacity < header_->length ||
            (header_->length > 0 && header_->data == nullptr))
            outOfRange(field_);
    }

    // Length and data are read through the header on each call, so two List objects over the same
    // header see each other's changes.
    int32_t length() const { return header_->length; }
    bool empty() const { return header_->length == 0; }
    T* data() const { return static_cast<T*>(header_->data); }
    T& operator[](int64_t index) const {
        if (index < 0 || index >= header_->length) outOfRange(field_);
        return data()[index];
    }
    // Start of `count` items from `first`, checked against the length.
    T* range(int64_t first, int64_t count) const {
        // An empty range at the very end is allowed. With length 12, range(6, 6) passes and
        // range(7, 6) aborts. The pointer is good only until an append has to grow the list,
        // because reserve() then replaces the block.
        if (first < 0 || count < 0 || first + count > header_->length) outOfRange(field_);
        return data() + first;
    }

    // The items are copied as bytes, so T must be trivially copyable. They must not lie in this
    // same list when the append has to grow it, since reserve() frees the old block before the
    // copy is made.
    void append(const T* items, int64_t count) {
        if (count <= 0) return;
        // Must come before data() is read for the destination, because it may move the list to a
        // new block. The sum is made in 64 bits so that reserve() can reject a length beyond
        // int32_t.
        reserve(int64_t(header_->length) + count);
        std::memmove(data() + header_->length, items, size_t(count) * sizeof(T));
        header_->length += int32_t(count);
    }
    void append(const T& item) { append(&item, 1); }
    // Writes zero bytes, so an appended Quaternion would be {0, 0, 0, 0} and not the identity.
    void appendZeros(int64_t count) {
        if (count <= 0) return;
        reserve(int64_t(header_->length) + count);
        std::memset(static_cast<void*>(data() + header_->length), 0, size_t(count) * sizeof(T));
        header_->length += int32_t(count);
    }
    // Removes up to `count` items from the front, moving the rest down in place.
    void removeFront(int64_t count) {
        if (count <= 0) return;
        // Removing everything, or more than there is, only resets the length; the block and its
        // capacity stay for later appends.
        if (count >= header_->length) {
            header_->length = 0;
            return;
        }
        // Source and destination can overlap, hence memmove. With length 9 and count 3, items 3 to
        // 8 move down to 0 to 5 and the length becomes 6. The cost grows with the items kept, not
        // with those removed.
        std::memmove(data(), data() + count, size_t(header_->length - count) * sizeof(T));
        header_->length -= int32_t(count);
    }
    // Keeps the newest `count` items.
    void keepLast(int64_t count) {
        // With length 10 and count 4 the 6 oldest items go. A negative count is treated as 0 and
        // empties the list.
        if (count < header_->length) removeFront(header_->length - std::max<int64_t>(count, 0));
    }
    // Keeps the oldest `count` items.
    void keepFirst(int64_t count) {
        // Nothing moves, so pointers to the items that remain stay good. A count at or above the
        // length changes nothing.
        if (count < header_->length) header_->length = int32_t(std::max<int64_t>(count, 0));
    }
    void clear() { header_->length = 0; }
    void assign(const T* items, int64_t count) {
        // Clearing first means that a growing append has no old items to carry over. A count of 0
        // or less leaves the list empty.
        clear();
        append(items, count);
    }

private:
    void reserve(int64_t needed);

    // Borrowed from the engine. List has no destructor, so dropping or copying one neither frees
    // nor duplicates the items.
    ListHeader* header_;
    // Kept only for abort messages, and as a pointer, so pass a string literal or other text that
    // outlives the list.
    const char* field_;
};

// The size is in bytes. The label says which allocator is used, and reserve() passes the same one
// to freeTracked for the matching block.
void* allocateTracked(int64_t size, int32_t alignment, int32_t label);
void freeTracked(void* block, int32_t label);
// Takes and returns counts of items, not bytes: reserve() multiplies the result by the item size
// and narrows it to int32_t.
int64_t grownCapacity(int64_t needed);

template <class T>
void List<T>::reserve(int64_t needed) {
    if (needed <= header_->capacity) return;
    // Length and capacity are 32-bit in the header, so a larger need aborts here, before the list
    // has been touched.
    if (needed > std::numeric_limits<int32_t>::max()) outOfRange(field_);
    const int64_t capacity = grownCapacity(needed);
    // The new block is obtained and filled before the old one is freed, and the header is changed
    // last, so the items can still be read for the copy.
    void* block = allocateTracked(capacity * int64_t(sizeof(T)), int32_t(alignof(T)), header_->allocatorLabel);
    if (header_->length > 0) std::memcpy(block, header_->data, size_t(header_->length) * sizeof(T));
    if (header_->data != nullptr) freeTracked(header_->data, header_->allocatorLabel);
    header_->data = block;
    header_->capacity = int32_t(capacity);
}

// --- numbers ------------------------------------------------------------------------------

// Integer part towards zero, clamped into [lo, hi]; NaN gives lo.
inline int64_t truncClamped(double value, int64_t lo, int64_t hi) {
    // The negated comparison is what catches NaN, which fails every ordered comparison. Both
    // bounds are tested before the cast because converting an out-of-range double to an integer is
    // undefined. With bounds 0 and 100, 2.9 gives 2, -5 gives 0 and infinity gives 100.
    if (!(value >= double(lo))) return lo;
    if (value >= double(hi)) return hi;
    return int64_t(value);
}

// a·b for non-negative counts, saturating instead of overflowing.
inline int64_t saturatingProduct(int64_t a, int64_t b) {
    if (a <= 0 || b <= 0) return 0;
    // Dividing the maximum by b tests for overflow without causing it. A saturated result is
    // larger than any int32_t list length, so a check such as "length >= product" fails instead of
    // passing on a wrapped value.
    return a > std::numeric_limits<int64_t>::max() / b ? std::numeric_limits<int64_t>::max() : a * b;
}

// NaN fails both comparisons and comes back as NaN, unlike in truncClamped.
inline float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
inline float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// --- engine maths, through the slots ------------------------------------------------------

Quaternion slerp(Quaternion a, Quaternion b, float t);
Quaternion inverse(Quaternion q);
Quaternion fromToRotation(Vector3 from, Vector3 to);
// The angle comes back in radians, while angleAxis below takes degrees, so a round trip through
// both has to convert.
void toAxisAngleRad(Quaternion q, Vector3& axis, float& angle);
Quaternion angleAxis(float degrees, Vector3 axis);
Matrix4x4 trs(Vector3 t, Quaternion r, Vector3 s);
Quaternion matrixRotation(const Matrix4x4& m);
Matrix4x4 matrixInverse(const Matrix4x4& m);

// The basis change between rigs that differ by a mirror of X.
Quaternion changeBasisX(Quaternion localRotation);
void changeBasisX(Vector3 localPosition, Quaternion localRotation, Vector3& newPosition, Quaternion& newRotation);
Vector3 changeBasisX(Vector3 localPosition);

// --- stream access ------------------------------------------------------------------------

bool streamValid(const AnimationStream& stream);

// A copy of the entry's stream with the checked bone and property operations.
class Stream {
public:
    explicit Stream(const AnimationStream& stream) : stream_(stream) {}
    // Refers to the copy held here, so it is good only as long as this Stream is.
    const AnimationStream& raw() const { return stream_; }

    Vector3 localPosition(const TransformStreamHandle& handle) const;
    Quaternion localRotation(const TransformStreamHandle& handle) const;
    void setLocalPosition(const TransformStreamHandle& handle, Vector3 value) const;
    void setLocalRotation(const TransformStreamHandle& handle, Quaternion value) const;
    void setLocalScale(const TransformStreamHandle& handle, Vector3 value) const;
    Vector3 position(const TransformStreamHandle& handle) const;
    Quaternion rotation(const TransformStreamHandle& handle) const;
    void setPosition(const TransformStreamHandle& handle, Vector3 value) const;
    void setRotation(const TransformStreamHandle& handle, Quaternion value) const;
    Matrix4x4 localToWorld(const TransformStreamHandle& handle) const;
    Matrix4x4 localToParent(const TransformStreamHandle& handle) const;

    float getFloat(const PropertyStreamHandle& handle) const;
    void setFloat(const PropertyStreamHandle& handle, float value) const;

    // The scene object's world position after the scene handle checks.
    Vector3 scenePosition(const TransformSceneHandle& handle) const;
    float deltaTime() const;

private:
    // Returns a handle by value, so the caller's const handle stays as it was.
    TransformStreamHandle checked(const TransformStreamHandle& handle) const;
    PropertyStreamHandle checkedProperty(const PropertyStreamHandle& handle, bool write) const;

    AnimationStream stream_;
};

// --- entries ------------------------------------------------------------------------------

struct Bindings {
    // Not owned. The initialiser reads it when the engine calls it, so the array needs static
    // storage, as a namespace-scope constexpr array has.
    const EngineFunction* functions;
    int count;
};

// The slots are shared by the kernels, so two kernels that list the same function use the same
// slot.
void bindExternals(const Bindings& bindings, Resolver resolver);
void fetchAllocatorTable();

using AnimationWork = void (*)(void* record, Stream& stream);
using PlainWork = void (*)(void* record);
using IndexWork = void (*)(void* record, int32_t index);

void runAnimationEntry(const Bindings& bindings, AnimationWork work, void* record, const AnimationStream* stream,
                       int32_t methodIndex);
void runPlainEntry(const Bindings& bindings, PlainWork work, void* record);
void runParallelEntry(const Bindings& bindings, IndexWork work, void* record, JobRanges* ranges, int32_t jobIndex);

} // namespace jobkernels::detail

// Exports one kernel: its entry under the 32 hex digits and its two initialisers.
#define JOBKERNELS_INITIALISERS(hex, bindings, statics)                                                          \
    extern "C" __attribute__((visibility("default"))) void jobkernels_externals_##hex(                           \
        ::jobkernels::Resolver resolver) __asm__("burst.initialize.externals." #hex);                            \
    extern "C" void jobkernels_externals_##hex(::jobkernels::Resolver resolver) {                                \
        ::jobkernels::detail::bindExternals(bindings, resolver);                                                 \
    }                                                                                                            \
    extern "C" __attribute__((visibility("default"))) void jobkernels_statics_##hex() __asm__(                   \
        "burst.initialize.statics." #hex);                                                                       \
    extern "C" void jobkernels_statics_##hex() {                                                                 \
        if (statics) ::jobkernels::detail::fetchAllocatorTable();                                                \
    }

// The hex digits are pasted into a C++ identifier and also set as the symbol name through __asm__,
// because a name starting with a digit could not be declared directly. The label sits on a
// separate declaration, ahead of the definition. Use the macro at global scope with fully
// qualified bindings and work. Pass true for statics when the kernel needs the allocator table.
#define JOBKERNELS_ANIMATION_ENTRY(hex, bindings, work, statics)                                                 \
    JOBKERNELS_INITIALISERS(hex, bindings, statics)                                                              \
    extern "C" __attribute__((visibility("default"))) void jobkernels_entry_##hex(                               \
        void* record, const ::jobkernels::AnimationStream* stream, int32_t method) __asm__(#hex);                \
    extern "C" void jobkernels_entry_##hex(void* record, const ::jobkernels::AnimationStream* stream,            \
                                           int32_t method) {                                                     \
        ::jobkernels::detail::runAnimationEntry(bindings, work, record, stream, method);                         \
    }

// Passes false for statics, so this kernel's statics initialiser does nothing. The unnamed
// parameters hold their places in the five-argument call and are ignored.
#define JOBKERNELS_PLAIN_ENTRY(hex, bindings, work)                                                              \
    JOBKERNELS_INITIALISERS(hex, bindings, false)                                                                \
    extern "C" __attribute__((visibility("default"))) void jobkernels_entry_##hex(void* record, void*, void*,    \
                                                                                  void*, int32_t) __asm__(#hex); \
    extern "C" void jobkernels_entry_##hex(void* record, void*, void*, void*, int32_t) {                         \
        ::jobkernels::detail::runPlainEntry(bindings, work, record);                                             \
    }

// Takes the same five positions as the plain entry, but passes the fourth and fifth on: they carry
// the index ranges and the number of this job.
#define JOBKERNELS_PARALLEL_ENTRY(hex, bindings, work)                                                           \
    JOBKERNELS_INITIALISERS(hex, bindings, false)                                                                \
    extern "C" __attribute__((visibility("default"))) void jobkernels_entry_##hex(                               \
        void* record, void*, void*, ::jobkernels::JobRanges* ranges, int32_t jobIndex) __asm__(#hex);            \
    extern "C" void jobkernels_entry_##hex(void* record, void*, void*, ::jobkernels::JobRanges* ranges,          \
                                           int32_t jobIndex) {                                                   \
        ::jobkernels::detail::runParallelEntry(bindings, work, record, ranges, jobIndex);                        \
    }
