/*
 * Connects the job kernels to the engine through a table of function pointers and runs them so
 * that no exception leaves an entry. bindExternals fills the table by name, and
 * fetchAllocatorTable, which needs one of those pointers, can then find the shared allocators. The
 * run functions check that a kernel's functions are bound, call its work and turn a thrown
 * KernelAbort into the engine's abort call. In between sit the wrappers that kernels use:
 * allocation, engine maths, and stream access that checks and resolves handles before each call.
 */
#include "Runtime.h"

#include <cassert>
#include <cstdio>

namespace jobkernels::detail {

// Indexed by the numeric value of EngineFunction and shared by every entry. A slot is null until
// some entry's bindings have been resolved.
void* g_slots[kEngineFunctionCount] = {};
// Stays null until fetchAllocatorTable succeeds; until then, labels that belong to the table make
// allocateTracked and freeTracked fail.
AllocatorTableEntry* g_allocatorTable = nullptr;

namespace {

// Cuts text that is too long and still ends it with a terminator; a null text becomes an empty
// one.
void copyText(char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text != nullptr ? text : "");
}

bool bound(const Bindings& bindings) {
    for (int i = 0; i < bindings.count; ++i)
        if (g_slots[static_cast<int>(bindings.functions[i])] == nullptr) return false;
    return true;
}

// Runs `body`; an abort is copied out of the handler and reported once the handler is left,
// because the engine's abort does not return.
template <class Body>
void guarded(const Bindings& bindings, Body&& body) {
    if (!bound(bindings)) {
        // The abort function may itself be unbound here, so nothing can be reported through the
        // engine. With assertions disabled the entry returns without running the body.
        assert(!"entry called before its externals initialiser");
        return;
    }
    // These buffers sit outside the try block because the exception object is gone once its
    // handler ends, while the abort call still needs the texts.
    char kind[96];
    char message[192];
    bool aborted = false;
    try {
        body();
    } catch (const KernelAbort& abort) {
        copyText(kind, sizeof kind, abort.kind);
        copyText(message, sizeof message, abort.message);
        aborted = true;
    } catch (...) {
        copyText(kind, sizeof kind, "System.Exception");
        copyText(message, sizeof message, "Unexpected failure inside a job kernel.");
        aborted = true;
    }
    // Called after the handler has finished, so a call that does not return leaves no exception
    // half handled.
    if (aborted) slot<BurstAbortFn>(EngineFunction::BurstAbort)(kind, message);
}

constexpr const char* kStreamInvalid = "The AnimationStream is invalid.";
constexpr const char* kTransformInvalid =
    "The TransformStreamHandle is invalid. Please use proper function to create the handle.";
constexpr const char* kPropertyInvalid =
    "The PropertyStreamHandle is invalid. Please use proper function to create the handle.";

} // namespace

// The message is copied into the exception, but kind is kept as a pointer, so it must outlive the
// throw, as string literals do.
void fail(const char* kind, const char* message) {
    KernelAbort abort{kind, {}};
    copyText(abort.message, sizeof abort.message, message);
    throw abort;
}

// Names the offending field, not the index: "weights" yields "Index was outside the bounds of
// 'weights'."
void outOfRange(const char* field) {
    KernelAbort abort{kIndexOutOfRange, {}};
    std::snprintf(abort.message, sizeof abort.message, "Index was outside the bounds of '%s'.", field);
    throw abort;
}

// Labels below kFirstTableAllocatorLabel go to the engine's allocator and the rest to the shared
// table. Callers need no null test, since a failed allocation throws.
void* allocateTracked(int64_t size, int32_t alignment, int32_t label) {
    void* block = nullptr;
    if (label >= kFirstTableAllocatorLabel) {
        if (g_allocatorTable == nullptr || label >= kAllocatorTableEntries ||
            g_allocatorTable[label].allocate == nullptr)
            fail(kInvalidOperation, "The allocator label is not registered in the shared allocator table.");
        const AllocatorTableEntry& entry = g_allocatorTable[label];
        block = entry.allocate(entry.context, size, alignment);
    } else {
        block = slot<MallocTrackedFn>(EngineFunction::MallocTracked)(size, alignment, label);
    }
    if (block == nullptr) fail("System.OutOfMemoryException", "The list could not grow.");
    return block;
}

// Must be given the label the block was allocated with, because the label alone decides which
// allocator takes it back.
void freeTracked(void* block, int32_t label) {
    if (label >= kFirstTableAllocatorLabel) {
        if (g_allocatorTable == nullptr || label >= kAllocatorTableEntries || g_allocatorTable[label].free == nullptr)
            fail(kInvalidOperation, "The allocator label is not registered in the shared allocator table.");
        const AllocatorTableEntry& entry = g_allocatorTable[label];
        entry.free(entry.context, block);
        return;
    }
    slot<FreeTrackedFn>(EngineFunction::FreeTracked)(block, label);
}

// Doubles from 16 until the need is met, so 17 gives 32 and 100 gives 128. The cap keeps the
// result within int32: a need of 1.5 billion would double to 2147483648 and is returned as
// 2147483647.
int64_t grownCapacity(int64_t needed) {
    int64_t capacity = 16;
    while (capacity < needed) capacity *= 2;
    return std::min<int64_t>(capacity, std::numeric_limits<int32_t>::max());
}

// --- engine maths ---------------------------------------------------------------------------

Quaternion slerp(Quaternion a, Quaternion b, float t) {
    // The engine's maths functions take their structs by address and write the result through the
    // last pointer, so out needs no starting value.
    Quaternion out;
    slot<QuaternionSlerpFn>(EngineFunction::QuaternionSlerp)(&a, &b, t, &out);
    return out;
}

Quaternion inverse(Quaternion q) {
    Quaternion out;
    slot<QuaternionInverseFn>(EngineFunction::QuaternionInverse)(&q, &out);
    return out;
}

Quaternion fromToRotation(Vector3 from, Vector3 to) {
    Quaternion out;
    slot<QuaternionFromToRotationFn>(EngineFunction::QuaternionFromToRotation)(&from, &to, &out);
    return out;
}

// The angle comes back in radians, while angleAxis takes degrees; a value passed from one to the
// other has to be converted.
void toAxisAngleRad(Quaternion q, Vector3& axis, float& angle) {
    slot<QuaternionToAxisAngleRadFn>(EngineFunction::QuaternionToAxisAngleRad)(&q, &axis, &angle);
}

Quaternion angleAxis(float degrees, Vector3 axis) {
    Quaternion out;
    slot<QuaternionAngleAxisFn>(EngineFunction::QuaternionAngleAxis)(degrees, &axis, &out);
    return out;
}

Matrix4x4 trs(Vector3 t, Quaternion r, Vector3 s) {
    Matrix4x4 out;
    slot<MatrixTRSFn>(EngineFunction::MatrixTRS)(&t, &r, &s, &out);
    return out;
}

Quaternion matrixRotation(const Matrix4x4& m) {
    Quaternion out;
    slot<MatrixGetRotationFn>(EngineFunction::MatrixGetRotation)(&m, &out);
    return out;
}

Matrix4x4 matrixInverse(const Matrix4x4& m) {
    Matrix4x4 out;
    slot<MatrixInverseFn>(EngineFunction::MatrixInverse)(&m, &out);
    return out;
}

namespace {

// S·M·S with S = diag(−1, 1, 1, 1): the first row and column change sign, the corner stays.
Matrix4x4 mirroredX(Vector3 position, Quaternion rotation) {
    Matrix4x4 m = trs(position, rotation, Vector3{1, 1, 1});
    // The corner element would change sign twice, so the loop starts at 1 and leaves it alone.
    // Elements 12 to 14 hold the translation, of which only x flips: (1, 2, 3) becomes (-1, 2, 3).
    for (int i = 1; i < 4; ++i) {
        m.m[i] = -m.m[i];         // column 0, rows 1..3
        m.m[i * 4] = -m.m[i * 4]; // row 0, columns 1..3
    }
    return m;
}

} // namespace

// A rotation (x, y, z, w) comes out as the rotation (x, -y, -z, w): turns about X survive the
// mirroring and turns about Y and Z reverse.
Quaternion changeBasisX(Quaternion localRotation) { return matrixRotation(mirroredX(Vector3{0, 0, 0}, localRotation)); }

// Both inputs are passed by value, so the output references may name the very variables the inputs
// came from.
void changeBasisX(Vector3 localPosition, Quaternion localRotation, Vector3& newPosition, Quaternion& newRotation) {
    const Matrix4x4 n = mirroredX(localPosition, localRotation);
    newPosition = {n.m[12], n.m[13], n.m[14]};
    newRotation = matrixRotation(n);
}

Vector3 changeBasisX(Vector3 localPosition) {
    const Matrix4x4 n = mirroredX(localPosition, kIdentity);
    return {n.m[12], n.m[13], n.m[14]};
}

// --- stream checks --------------------------------------------------------------------------

bool streamValid(const AnimationStream& stream) {
    // Word 4 of data is left out of the test; the others named here must be nonzero before the
    // stream is used.
    return stream.bindingVersion >= 2 && stream.data[0] != 0 && stream.data[1] != 0 && stream.data[2] != 0 &&
           stream.data[3] != 0 && stream.data[5] != 0;
}

// Returns a usable copy of the handle or throws. The caller's handle is left as it was, so a stale
// one is resolved again on each access unless the caller stores a resolved version itself, as
// apply does.
TransformStreamHandle Stream::checked(const TransformStreamHandle& handle) const {
    if (!streamValid(stream_)) fail(kInvalidOperation, kStreamInvalid);
    TransformStreamHandle copy = handle;
    if (copy.bindingVersion == 0 || copy.handleIndex == -1) fail(kInvalidOperation, kTransformInvalid);
    // A handle is stale when it was bound under another version of the stream's bindings or has
    // never been given a skeleton index.
    if (copy.bindingVersion != stream_.bindingVersion || copy.skeletonIndex == -1) {
        slot<TransformResolveFn>(EngineFunction::TransformResolve)(&copy, &stream_);
        if (copy.handleIndex != -1 && copy.skeletonIndex == -1)
            fail(kInvalidOperation, "The TransformStreamHandle cannot be resolved.");
    }
    return copy;
}

// Each getter generated here checks the handle first and passes the engine the resolved copy. The
// output starts zeroed.
#define JOBKERNELS_GET(Name, Function, FnType, Type)                                                             \
    Type Stream::Name(const TransformStreamHandle& handle) const {                                               \
        const TransformStreamHandle h = checked(handle);                                                         \
        Type out{};                                                                                              \
        slot<FnType>(EngineFunction::Function)(&h, &stream_, &out);                                              \
        return out;                                                                                              \
    }
// The setters follow the same path, but hand the engine the address of their own value parameter.
#define JOBKERNELS_SET(Name, Function, FnType, Type)                                                             \
    void Stream::Name(const TransformStreamHandle& handle, Type value) const {                                   \
        const TransformStreamHandle h = checked(handle);                                                         \
        slot<FnType>(EngineFunction::Function)(&h, &stream_, &value);                                            \
    }

// Arguments are the method name, the EngineFunction slot, the pointer type and the value type. The
// pointer type must match the slot's real signature, since the cast is not checked.
JOBKERNELS_GET(localPosition, TransformGetLocalPosition, TransformGetVectorFn, Vector3)
JOBKERNELS_GET(localRotation, TransformGetLocalRotation, TransformGetQuaternionFn, Quaternion)
JOBKERNELS_GET(position, TransformGetPosition, TransformGetVectorFn, Vector3)
JOBKERNELS_GET(rotation, TransformGetRotation, TransformGetQuaternionFn, Quaternion)
JOBKERNELS_GET(localToWorld, TransformGetLocalToWorld, TransformGetMatrixFn, Matrix4x4)
JOBKERNELS_GET(localToParent, TransformGetLocalToParent, TransformGetMatrixFn, Matrix4x4)
JOBKERNELS_SET(setLocalPosition, TransformSetLocalPosition, TransformSetVectorFn, Vector3)
JOBKERNELS_SET(setLocalRotation, TransformSetLocalRotation, TransformSetQuaternionFn, Quaternion)
JOBKERNELS_SET(setLocalScale, TransformSetLocalScale, TransformSetVectorFn, Vector3)
JOBKERNELS_SET(setPosition, TransformSetPosition, TransformSetVectorFn, Vector3)
JOBKERNELS_SET(setRotation, TransformSetRotation, TransformSetQuaternionFn, Quaternion)
#undef JOBKERNELS_GET
#undef JOBKERNELS_SET

PropertyStreamHandle Stream::checkedProperty(const PropertyStreamHandle& handle, bool write) const {
    // Works like checked, with valueArrayIndex in the place of the skeleton index. The write flag
    // changes nothing but the wording of the type error.
    if (!streamValid(stream_)) fail(kInvalidOperation, kStreamInvalid);
    PropertyStreamHandle copy = handle;
    if (copy.bindingVersion == 0 || copy.handleIndex == -1 || copy.bindType == kPropertyUnbound)
        fail(kInvalidOperation, kPropertyInvalid);
    if (copy.bindingVersion != stream_.bindingVersion || copy.valueArrayIndex == -1) {
        slot<PropertyResolveFn>(EngineFunction::PropertyResolve)(&copy, &stream_);
        if (copy.handleIndex != -1 && copy.valueArrayIndex == -1)
            fail(kInvalidOperation, "The PropertyStreamHandle cannot be resolved.");
    }
    // Only float properties are accepted, so getFloat and setFloat fail on a property bound as
    // another type instead of reading its value wrongly.
    if (copy.bindType != kPropertyBindFloat)
        fail(kInvalidOperation, write ? "SetValue type doesn't match PropertyStreamHandle bound type."
                                      : "GetValue type doesn't match PropertyStreamHandle bound type.");
    return copy;
}

float Stream::getFloat(const PropertyStreamHandle& handle) const {
    const PropertyStreamHandle h = checkedProperty(handle, false);
    return slot<PropertyGetFloatFn>(EngineFunction::PropertyGetFloat)(&h, &stream_);
}

void Stream::setFloat(const PropertyStreamHandle& handle, float value) const {
    const PropertyStreamHandle h = checkedProperty(handle, true);
    slot<PropertySetFloatFn>(EngineFunction::PropertySetFloat)(&h, &stream_, value);
}

Vector3 Stream::scenePosition(const TransformSceneHandle& handle) const {
    if (handle.valid == 0 || handle.handleIndex == -1)
        fail(kInvalidOperation, "The TransformSceneHandle is invalid. Please use proper function to create the handle.");
    // A handle can be well formed while its transform no longer exists, so the engine is asked
    // before the position is read. The two cases fail with different kinds.
    if (!slot<SceneHasValidTransformFn>(EngineFunction::SceneHasValidTransform)(&handle, &stream_))
        fail(kNullReference, "The transform is invalid.");
    Vector3 out{};
    slot<SceneGetPositionFn>(EngineFunction::SceneGetPosition)(&handle, &stream_, &out);
    return out;
}

float Stream::deltaTime() const {
    if (!streamValid(stream_)) fail(kInvalidOperation, kStreamInvalid);
    return slot<StreamGetDeltaTimeFn>(EngineFunction::StreamGetDeltaTime)(&stream_);
}

// --- entries --------------------------------------------------------------------------------

void bindExternals(const Bindings& bindings, Resolver resolver) {
    if (resolver == nullptr) return;
    for (int i = 0; i < bindings.count; ++i) {
        const int index = static_cast<int>(bindings.functions[i]);
        // The name table shares its order with the enum, so one index serves both. A name the
        // resolver does not know leaves null in the slot, and guarded then refuses the entry.
        g_slots[index] = resolver(kEngineFunctionNames[index]);
    }
}

void fetchAllocatorTable() {
    // Must run after bindExternals has filled this slot; otherwise it returns and the table
    // pointer keeps its old value.
    const auto create = slot<GetOrCreateSharedMemoryFn>(EngineFunction::GetOrCreateSharedMemory);
    if (create == nullptr) return;
    g_allocatorTable =
        static_cast<AllocatorTableEntry*>(create(&kAllocatorTableKey, kAllocatorTableSize, kAllocatorTableAlignment));
}

void runAnimationEntry(const Bindings& bindings, AnimationWork work, void* record, const AnimationStream* stream,
                       int32_t methodIndex) {
    guarded(bindings, [&] {
        // Method 0 is accepted and does nothing, method 1 runs the work, and other values abort.
        if (methodIndex == 0) return;
        if (methodIndex != 1) fail("System.NotImplementedException", "Invalid Animation jobs method index.");
        if (record == nullptr) fail(kNullReference, "The job record is missing.");
        // The work gets its own copy of the stream structure. A null stream becomes a default one,
        // so the kernel meets the validity checks instead of a null pointer.
        Stream copy(stream != nullptr ? *stream : AnimationStream{});
        work(record, copy);
    });
}

void runPlainEntry(const Bindings& bindings, PlainWork work, void* record) {
    guarded(bindings, [&] {
        if (record == nullptr) fail(kNullReference, "The job record is missing.");
        work(record);
    });
}

void runParallelEntry(const Bindings& bindings, IndexWork work, void* record, JobRanges* ranges, int32_t jobIndex) {
    guarded(bindings, [&] {
        if (record == nullptr || ranges == nullptr) fail(kNullReference, "The job record is missing.");
        const auto next = slot<GetWorkStealingRangeFn>(EngineFunction::GetWorkStealingRange);
        int32_t begin = 0, end = 0;
        // Takes ranges until none are left for this worker. end is exclusive, so a range of 8 to
        // 12 runs indices 8, 9, 10 and 11. A throw from work leaves both loops, and the remaining
        // indices of that range are not run here.
        while (next(ranges, jobIndex, &begin, &end))
            for (int32_t i = begin; i < end; ++i) work(record, i);
    });
}

} // namespace jobkernels::detail

// The number of face blend-shape channels, exported as a data symbol.
extern "C" __attribute__((visibility("default"))) const int32_t jobkernels_blend_shapes_count __asm__(
    "CharacterAnimationData::BLEND_SHAPES_COUNT");
// The declaration above must come first, because it gives the symbol its exported name and
// visibility. Without extern, a const at this scope would be local to its translation unit.
extern "C" const int32_t jobkernels_blend_shapes_count = 52;
