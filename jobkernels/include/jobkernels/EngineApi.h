// The engine functions the kernels bind by name, with the C signatures both sides agree on.
// The kernels keep one slot per function; the renderer's resolver maps each name to its address.
#pragma once

#include "jobkernels/EngineTypes.h"

namespace jobkernels {

// Numbers the engine functions so that one index picks both the name to look up and the slot that
// keeps the address. An initialiser receives the resolver, which takes a name and returns an
// untyped pointer, and that pointer must be cast to the matching Fn type before it is called. The
// cast checks nothing, so the enum order, the name table and the function types have to change
// together. Slots must be filled before an entry calls through them. Vectors, quaternions and
// matrices come back through out pointers, not by value.
enum class EngineFunction : int {
    BurstAbort,
    // Takes the handle non-const, unlike the other transform functions, so that it can write the
    // resolved indices into it. Unity's public wrappers resolve before they read or write; calling
    // the internal functions directly leaves that step to the caller.
    TransformResolve,
    TransformGetLocalPosition,
    TransformGetLocalRotation,
    TransformSetLocalPosition,
    TransformSetLocalRotation,
    // Shares TransformSetVectorFn with the local and world position setters, so the compiler
    // cannot notice if these slots are exchanged.
    TransformSetLocalScale,
    TransformGetPosition,
    TransformGetRotation,
    // World-space writes depend on order: write a parent before its child, because moving the
    // parent afterwards carries the child along.
    TransformSetPosition,
    TransformSetRotation,
    // The result is column-major, so the translation is in elements 12, 13 and 14: column 3 starts
    // at 3 * 4.
    TransformGetLocalToWorld,
    TransformGetLocalToParent,
    // Writes into the property handle as well; the float getter and setter take it const and rely
    // on it being resolved already.
    PropertyResolve,
    PropertyGetFloat,
    PropertySetFloat,
    // Ask this before SceneGetPosition, which returns void and so has no way to report that the
    // transform is gone.
    SceneHasValidTransform,
    SceneGetPosition,
    // The time step of this evaluation can be zero, so a speed found by dividing by it needs a
    // guard.
    StreamGetDeltaTime,
    // Unity's Slerp clamps t to the range 0 to 1, so a t of 1.2 yields b and does not go past it.
    QuaternionSlerp,
    QuaternionInverse,
    QuaternionFromToRotation,
    // Gives the angle in radians, while QuaternionAngleAxis takes degrees, so a round trip needs
    // the factor 180 / pi: an angle of 0.5 has to go back in as about 28.65.
    QuaternionToAxisAngleRad,
    QuaternionAngleAxis,
    // Scale applies first, then rotation, then translation. With scale 2, no rotation and
    // translation (5, 0, 0), the point (1, 0, 0) lands at (7, 0, 0).
    MatrixTRS,
    MatrixGetRotation,
    MatrixInverse,
    // A block must go back through FreeTracked with the same allocator label. Labels from
    // kFirstTableAllocatorLabel up use the allocate and free pointers of their table entry instead
    // of this pair.
    MallocTracked,
    FreeTracked,
    // The key decides identity: a second request with the same key gets the existing block, which
    // is how separately built code can share one allocator table. Its 524288 bytes hold 16384
    // entries of 32 bytes.
    GetOrCreateSharedMemory,
    // Returns false once no range is left, so a parallel entry calls it in a loop. Each true
    // result gives a half-open range, from begin up to but not including end.
    GetWorkStealingRange,
    // Must stay last: its value is the number of enumerators before it, 31 here.
    Count
};

// Sizes the name table. One name too many fails to compile, but one too few leaves a null pointer
// in the last slot, and a function added in mid-enum without its name pairs each later index with
// the wrong string.
inline constexpr int kEngineFunctionCount = static_cast<int>(EngineFunction::Count);

// The names the resolver is asked for, indexed by EngineFunction.
inline constexpr const char* kEngineFunctionNames[kEngineFunctionCount] = {
    "burst_abort",
    "UnityEngine.Animations.TransformStreamHandle::ResolveInternal",
    "UnityEngine.Animations.TransformStreamHandle::GetLocalPositionInternal_Injected",
    "UnityEngine.Animations.TransformStreamHandle::GetLocalRotationInternal_Injected",
    "UnityEngine.Animations.TransformStreamHandle::SetLocalPositionInternal_Injected",
    "UnityEngine.Animations.TransformStreamHandle::SetLocalRotationInternal_Injected",
    "UnityEngine.Animations.TransformStreamHandle::SetLocalScaleInternal_Injected",
    "UnityEngine.Animations.TransformStreamHandle::GetPositionInternal_Injected",
    "UnityEngine.Animations.TransformStreamHandle::GetRotationInternal_Injected",
    "UnityEngine.Animations.TransformStreamHandle::SetPositionInternal_Injected",
    "UnityEngine.Animations.TransformStreamHandle::SetRotationInternal_Injected",
    "UnityEngine.Animations.TransformStreamHandle::GetLocalToWorldMatrixInternal_Injected",
    "UnityEngine.Animations.TransformStreamHandle::GetLocalToParentMatrixInternal_Injected",
    "UnityEngine.Animations.PropertyStreamHandle::ResolveInternal",
    "UnityEngine.Animations.PropertyStreamHandle::GetFloatInternal",
    "UnityEngine.Animations.PropertyStreamHandle::SetFloatInternal",
    "UnityEngine.Animations.TransformSceneHandle::HasValidTransform",
    "UnityEngine.Animations.TransformSceneHandle::GetPositionInternal_Injected",
    "UnityEngine.Animations.AnimationStream::GetDeltaTime",
    "UnityEngine.Quaternion::Internal_Slerp_Injected",
    "UnityEngine.Quaternion::Internal_Inverse_Injected",
    "UnityEngine.Quaternion::Internal_FromToRotation_Injected",
    "UnityEngine.Quaternion::Internal_ToAxisAngleRad",
    "UnityEngine.Quaternion::Internal_AngleAxis_Injected",
    "UnityEngine.Matrix4x4::Internal_TRS_Injected",
    "UnityEngine.Matrix4x4::GetRotation_Injected",
    "UnityEngine.Matrix4x4::Internal_Inverse_Injected",
    "Unity.Collections.LowLevel.Unsafe.UnsafeUtility::MallocTracked",
    "Unity.Collections.LowLevel.Unsafe.UnsafeUtility::FreeTracked",
    "Unity.Burst.LowLevel.BurstCompilerService::GetOrCreateSharedMemory",
    "Unity.Jobs.LowLevel.Unsafe.JobsUtility::GetWorkStealingRange",
};

extern "C" {
using Resolver = void* (*)(const char* name);

using BurstAbortFn = void (*)(const char* kind, const char* message);
using TransformResolveFn = void (*)(TransformStreamHandle* handle, const AnimationStream* stream);
using TransformGetVectorFn = void (*)(const TransformStreamHandle* handle, const AnimationStream* stream, Vector3* out);
using TransformSetVectorFn = void (*)(const TransformStreamHandle* handle, const AnimationStream* stream,
                                      const Vector3* value);
using TransformGetQuaternionFn = void (*)(const TransformStreamHandle* handle, const AnimationStream* stream,
                                          Quaternion* out);
using TransformSetQuaternionFn = void (*)(const TransformStreamHandle* handle, const AnimationStream* stream,
                                          const Quaternion* value);
using TransformGetMatrixFn = void (*)(const TransformStreamHandle* handle, const AnimationStream* stream,
                                      Matrix4x4* out);
using PropertyResolveFn = void (*)(PropertyStreamHandle* handle, const AnimationStream* stream);
using PropertyGetFloatFn = float (*)(const PropertyStreamHandle* handle, const AnimationStream* stream);
using PropertySetFloatFn = void (*)(const PropertyStreamHandle* handle, const AnimationStream* stream, float value);
using SceneHasValidTransformFn = bool (*)(const TransformSceneHandle* handle, const AnimationStream* stream);
using SceneGetPositionFn = void (*)(const TransformSceneHandle* handle, const AnimationStream* stream, Vector3* out);
using StreamGetDeltaTimeFn = float (*)(const AnimationStream* stream);
using QuaternionSlerpFn = void (*)(const Quaternion* a, const Quaternion* b, float t, Quaternion* out);
using QuaternionInverseFn = void (*)(const Quaternion* q, Quaternion* out);
using QuaternionFromToRotationFn = void (*)(const Vector3* from, const Vector3* to, Quaternion* out);
using QuaternionToAxisAngleRadFn = void (*)(const Quaternion* q, Vector3* axis, float* angle);
using QuaternionAngleAxisFn = void (*)(float degrees, const Vector3* axis, Quaternion* out);
using MatrixTRSFn = void (*)(const Vector3* t, const Quaternion* r, const Vector3* s, Matrix4x4* out);
using MatrixGetRotationFn = void (*)(const Matrix4x4* m, Quaternion* out);
using MatrixInverseFn = void (*)(const Matrix4x4* m, Matrix4x4* out);
using MallocTrackedFn = void* (*)(int64_t size, int32_t alignment, int32_t allocatorLabel);
using FreeTrackedFn = void (*)(void* block, int32_t allocatorLabel);
using GetOrCreateSharedMemoryFn = void* (*)(const Hash128* key, uint32_t size, uint32_t alignment);
using GetWorkStealingRangeFn = bool (*)(JobRanges* ranges, int32_t jobIndex, int32_t* begin, int32_t* end);

// The three entry forms and the two initialisers.
using AnimationEntryFn = void (*)(void* record, const AnimationStream* stream, int32_t methodIndex);
using PlainEntryFn = void (*)(void* record, void* unused0, void* unused1, void* unused2, int32_t unused3);
using ParallelEntryFn = void (*)(void* record, void* unused0, void* unused1, JobRanges* ranges, int32_t jobIndex);
using ExternalsInitializerFn = void (*)(Resolver resolver);
using StaticsInitializerFn = void (*)();
}

// The key under which the engine keeps its shared allocator table.
inline constexpr Hash128 kAllocatorTableKey = {{0x6a6f626bu, 0x65726e65u, 0x6c616c6cu, 0x6f630001u}};

} // namespace jobkernels
