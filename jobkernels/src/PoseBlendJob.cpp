// Pulls the pose toward a target pose: properties and two extra bones by a damped weight,
// the root and the bone rotations by an amount the renderer sets.
#include "Spring.h"
#include "jobkernels/Poses.h"

namespace jobkernels::detail {
namespace {

// Moves two weights toward their goals each run, then uses them on the properties and the two
// extra bones, while the root and bone rotations use amount directly. streamWeight says how much
// of the stream's value stays: 1 keeps it and 0 gives the target. modeWeight fades in the
// per-property modes. Both weights are kept in the record and advance even when the property and
// extra-bone blends are off.
constexpr EngineFunction kBindings[] = {
    EngineFunction::BurstAbort,
    EngineFunction::PropertySetFloat,
    EngineFunction::TransformResolve,
    EngineFunction::TransformSetLocalPosition,
    EngineFunction::TransformSetLocalRotation,
    EngineFunction::PropertyResolve,
    EngineFunction::PropertyGetFloat,
    EngineFunction::TransformGetLocalRotation,
    EngineFunction::TransformGetLocalPosition,
    EngineFunction::StreamGetDeltaTime,
};

// Its own slerp: shorter way, factor never clamped, not normalised after the spherical branch.
Quaternion blendSlerp(Quaternion q1, Quaternion q2, float t) {
    float d = dot(q1, q2);
    if (d < 0) {
        q2 = {-q2.x, -q2.y, -q2.z, -q2.w};
        d = -d;
    }
    // Near 1, sqrt(1 - d * d) approaches zero, so close rotations take the linear branch and avoid
    // that division.
    if (d < 0.9995f) {
        const float theta = std::acos(d);
        const float s = 1.0f / std::sqrt(1.0f - d * d);
        const float a = std::sin((1 - t) * theta) * s, b = std::sin(t * theta) * s;
        return {q1.x * a + q2.x * b, q1.y * a + q2.y * b, q1.z * a + q2.z * b, q1.w * a + q2.w * b};
    }
    return normalized({q1.x + (q2.x - q1.x) * t, q1.y + (q2.y - q1.y) * t, q1.z + (q2.z - q1.z) * t,
                       q1.w + (q2.w - q1.w) * t});
}

void processAnimation(void* record, Stream& stream) {
    auto& job = *static_cast<PoseBlendJob*>(record);
    const float amount = cell(job.amount, "amount");
    // An amount of 0.3 gives a goal of 0.7 here; without followAmount the goal is 1, which lets
    // the stream through.
    const float goal = cell(job.followAmount, "followAmount") ? 1.0f - amount : 1.0f;
    const float k = 1.0f - springDecay(12.0f * stream.deltaTime());
    float& streamWeight = cell(job.streamWeight, "streamWeight");
    const float w1 = streamWeight + (goal - streamWeight) * k;
    streamWeight = w1;
    float& modeWeight = cell(job.modeWeight, "modeWeight");
    const float g2 = cell(job.modeSwitch, "modeSwitch") ? 1.0f : 0.0f;
    const float w2 = modeWeight + k * (g2 - modeWeight);
    modeWeight = w2;

    if (job.blendProperties) {
        const int32_t p = std::max(job.propertyIndices.length, 0);
        requireLength(job.propertyTargets, p, "propertyTargets");
        requireLength(job.propertyModes, p, "propertyModes");
        for (int32_t i = 0; i < p; ++i) {
            // Targets and modes run parallel to propertyIndices, not to propertyHandles.
            const PropertyStreamHandle& h =
                at(job.propertyHandles, at(job.propertyIndices, i, "propertyIndices"), "propertyHandles");
            const float tv = job.propertyTargets.data[i];
            const float cur = stream.getFloat(h);
            // With a target of 20, a current value of 80 and w1 at 0.75, b is 65. Mode 0 keeps the
            // larger of target and scaled current value, mode 2 takes the target, and other modes
            // leave o at b, so w2 changes nothing for them.
            const float b = tv + w1 * (cur - tv);
            float o = b;
            if (job.propertyModes.data[i] == 0) o = std::max(tv, cur * cell(job.scaleForMax, "scaleForMax"));
            else if (job.propertyModes.data[i] == 2) o = tv;
            stream.setFloat(h, b + w2 * (o - b));
        }
    }
    if (job.blendExtraBones) {
        requireLength(job.extraBoneTargets, 2, "extraBoneTargets");
        // The target comes first, so w1 at 1 keeps the stream's rotation.
        stream.setLocalRotation(job.extraBoneA, blendSlerp(job.extraBoneTargets.data[0], stream.localRotation(job.extraBoneA), w1));
        stream.setLocalRotation(job.extraBoneB, blendSlerp(job.extraBoneTargets.data[1], stream.localRotation(job.extraBoneB), w1));
    }
    const int32_t h = job.bones.length;
    requireLength(job.bones, std::max(h, 1), "bones");
    requireLength(job.boneTargets, h, "boneTargets");
    const Vector3 p = stream.localPosition(job.bones.data[0]);
    // The position clamps amount to 0 to 1, while the rotations below take it as it is.
    stream.setLocalPosition(job.bones.data[0], p + (cell(job.rootTarget, "rootTarget") - p) * clamp01(amount));
    for (int32_t i = 0; i < h; ++i)
        stream.setLocalRotation(job.bones.data[i],
                                blendSlerp(stream.localRotation(job.bones.data[i]), job.boneTargets.data[i], amount));
}

constexpr Bindings kJob{kBindings, int(std::size(kBindings))};

} // namespace
} // namespace jobkernels::detail

JOBKERNELS_ANIMATION_ENTRY(a5b195607e1f947a671e2bf0843c1a29, jobkernels::detail::kJob,
                           jobkernels::detail::processAnimation, false)
