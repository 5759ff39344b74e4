// Makes character bones follow the bones of a virtual rig, link by link, then mixes the
// driven pose with the stream's own by each link's weight.
#include "GazeMath.h"
#include "jobkernels/VirtualBones.h"

namespace jobkernels::detail {
namespace {

constexpr EngineFunction kBindings[] = {
    EngineFunction::BurstAbort,
    EngineFunction::TransformResolve,
    EngineFunction::TransformSetLocalPosition,
    EngineFunction::QuaternionSlerp,
    EngineFunction::TransformSetLocalRotation,
    EngineFunction::TransformGetLocalRotation,
    EngineFunction::TransformGetLocalPosition,
    EngineFunction::MallocTracked,
    EngineFunction::TransformGetPosition,
    EngineFunction::TransformSetPosition,
    EngineFunction::TransformGetLocalToWorld,
    EngineFunction::MatrixInverse,
};

struct Vector4 {
    float x, y, z, w;
};

// The full four-row product of a column-major matrix and (x, y, z, w).
Vector4 multiply(const Matrix4x4& m, Vector4 v) {
    float out[4];
    for (int row = 0; row < 4; ++row)
        out[row] = m.m[row] * v.x + m.m[4 + row] * v.y + m.m[8 + row] * v.z + m.m[12 + row] * v.w;
    return {out[0], out[1], out[2], out[3]};
}

// Turns the target inside its own frame until its axis points along the source's axis.
void alignAxes(const Matrix4x4& sourceLocalToWorld, Vector3 sourceAxis, const Matrix4x4& targetLocalToWorld,
               Vector3 targetAxis, Quaternion& targetLocalRotation) {
    const Vector4 w = multiply(sourceLocalToWorld, {sourceAxis.x, sourceAxis.y, sourceAxis.z, 0});
    const Vector4 local = multiply(matrixInverse(targetLocalToWorld), w);
    const Vector3 b = normalizeOrZero({local.x, local.y, local.z});
    const Vector3 a = normalizeOrZero(targetAxis);
    targetLocalRotation = targetLocalRotation * shortestRotation(a, b);
}

void update(const VirtualBoneToCharacterBoneDriver& link, const Stream& stream) {
    if (link.drivePosition) stream.setPosition(link.target, stream.position(link.source) + link.positionOffset);
    const Matrix4x4 ms = stream.localToWorld(link.source);
    Quaternion r = stream.localRotation(link.target);
    alignAxes(ms, link.sourcePrimaryAxis, stream.localToWorld(link.target), link.targetPrimaryAxis, r);
    stream.setLocalRotation(link.target, r);
    alignAxes(ms, link.sourceSecondaryAxis, stream.localToWorld(link.target), link.targetSecondaryAxis, r);
    stream.setLocalRotation(link.target, r);
}

void processAnimation(void* record, Stream& stream) {
    auto& job = *static_cast<VirtualBoneDriverJob*>(record);
    const int32_t n = std::max(job.drivers.length, 0);
    auto* positions = static_cast<Vector3*>(
        allocateTracked(std::max(n, 1) * int64_t(sizeof(Vector3)), int32_t(alignof(Vector3)), kTempAllocatorLabel));
    auto* rotations = static_cast<Quaternion*>(
        allocateTracked(std::max(n, 1) * int64_t(sizeof(Quaternion)), int32_t(alignof(Quaternion)), kTempAllocatorLabel));
    std::memset(static_cast<void*>(positions), 0, size_t(n) * sizeof(Vector3));
    std::memset(static_cast<void*>(rotations), 0, size_t(n) * sizeof(Quaternion));
    if (n == 0) return;
    if (!streamValid(stream.raw())) fail(kInvalidOperation, "The AnimationStream is invalid.");
    requireLength(job.drivers, n, "drivers");
    requireLength(job.targetWorldPositions, n, "targetWorldPositions");

    for (int32_t i = 0; i < n; ++i) {
        const VirtualBoneToCharacterBoneDriver& link = job.drivers.data[i];
        positions[i] = stream.localPosition(link.target);
        rotations[i] = stream.localRotation(link.target);
        update(link, stream);
    }
    for (int32_t i = 0; i < n; ++i) {
        const VirtualBoneToCharacterBoneDriver& link = job.drivers.data[i];
        const float w = at(job.weights, link.weightIndex, "weightIndex");
        if (!(w > 0.000001f)) {
            stream.setLocalPosition(link.target, positions[i]);
            stream.setLocalRotation(link.target, rotations[i]);
        } else if (w < 0.999999f) {
            const Vector3 driven = stream.localPosition(link.target);
            stream.setLocalPosition(link.target, positions[i] + (driven - positions[i]) * w);
            stream.setLocalRotation(link.target, slerp(rotations[i], stream.localRotation(link.target), w));
        }
        job.targetWorldPositions.data[i] = stream.position(link.target);
    }
}

constexpr Bindings kJob{kBindings, int(std::size(kBindings))};

} // namespace
} // namespace jobkernels::detail

JOBKERNELS_ANIMATION_ENTRY(b4062dc5283b607b6d6fa1fb218580e5, jobkernels::detail::kJob,
                           jobkernels::detail::processAnimation, false)
