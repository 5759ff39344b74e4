// Turns a chain of bones toward a scene object: each bone takes a weighted, limited share of
// the turn, faded out when the object lies far off its aim, smoothed over time.
#include "GazeMath.h"
#include "Spring.h"
#include "jobkernels/LookAt.h"

namespace jobkernels::detail {
namespace {

// For each bone in list order, goalOf works out a limited and weighted turn toward the target, and
// processAnimation eases the stored offset to it and puts the offset on the animated local
// rotation. The offsets are the state kept between runs. Goals are read from the stream after
// earlier bones were written, so a parent listed before its child passes its turn on, and the
// child covers what is left.
constexpr EngineFunction kBindings[] = {
    EngineFunction::BurstAbort,           EngineFunction::TransformResolve,
    EngineFunction::TransformSetLocalRotation, EngineFunction::TransformGetLocalRotation,
    EngineFunction::StreamGetDeltaTime,   EngineFunction::TransformGetPosition,
    EngineFunction::TransformGetRotation, EngineFunction::SceneHasValidTransform,
    EngineFunction::SceneGetPosition,
};

// Full strength up to lim, then a smooth fall to zero over 25 degrees: with lim 60, an angle of
// 72.5 gives 0.5. The test against fade comes first, so with lim at 170 or more the division by
// fade - lim is not reached.
float falloff(float theta, float lim) {
    const float fade = std::min(lim + 25.0f, 170.0f);
    if (theta >= fade) return 0.0f;
    if (theta > lim) {
        const float s = clamp01((theta - lim) / (fade - lim));
        return 1.0f - s * s * (3.0f - 2.0f * s);
    }
    return 1.0f;
}

Vector3 withoutComponentAlong(Vector3 v, Vector3 unit) { return v - unit * dot(v, unit); }

// The wanted turn of one bone, in its parent's frame, before smoothing.
Quaternion goalOf(const LookAtChainJob& job, const Stream& stream, int32_t i, Vector3 target, Vector3 aim, Vector3 up,
                  Quaternion local, float g) {
    if (!(job.boneWeights.data[i] > 0.0f)) return kIdentity;
    const TransformStreamHandle& bone = job.bones.data[i];
    Vector3 t = target - stream.position(bone);
    if (dot(t, t) < 1e-10f) return kIdentity;
    t = normalizeOrZero(t);
    const Quaternion w = stream.rotation(bone);
    const Vector3 c = normalizeOrZero(rotate(w, aim));

    const float theta = acosDegrees(dot(t, c));
    const float minAngle = job.minAngles.data[i], maxAngle = job.maxAngles.data[i];
    const float lim = std::max(std::fabs(minAngle), std::fabs(maxAngle));
    const float j = g * (job.boneWeights.data[i] * falloff(theta, lim));
    if (!(j > 0.00001f)) return kIdentity;

    const Quaternion f = shortestRotation(c, t);
    // Rolls about the target direction to bring the bone's up axis toward world up. When either is
    // nearly parallel to t, its projection has no usable direction and the roll is left out.
    const Vector3 h = withoutComponentAlong(rotate(f * w, up), t);
    const Vector3 y = withoutComponentAlong({0, 1, 0}, t);
    const Quaternion d =
        (dot(h, h) > 0.000001f && dot(y, y) > 0.000001f) ? shortestRotation(normalizeOrZero(h), normalizeOrZero(y)) * f : f;
    const Quaternion parent = w * inverseQuaternion(local);
    // Moves the world turn into the parent's frame, so that e * local equals turning the bone by d
    // in world space.
    const Quaternion e = inverseQuaternion(parent) * d * parent;

    float angle = 0.0f;
    Vector3 axis{0, 1, 0};
    if (!(std::fabs(e.w) > 0.999999f)) {
        angle = 2.0f * std::acos(clampf(e.w, -1, 1)) * kDegreesPerRadian;
        const float root = std::sqrt(std::max(1.0f - e.w * e.w, 0.0f));
        if (root >= 0.000001f) axis = Vector3{e.x, e.y, e.z} * (1.0f / root);
    }
    if (angle > 180.0f) angle -= 360.0f;
    angle = clampf(angle, minAngle, maxAngle);
    // The share j applies after the limit: a 50 degree turn with a maximum of 30 and j of 0.5
    // gives 15.
    return slerpShorter(kIdentity, rotationDegrees(angle, axis), j);
}

void processAnimation(void* record, Stream& stream) {
    auto& job = *static_cast<LookAtChainJob*>(record);
    if (!cell(job.enabled, "enabled")) return;
    const float dt = stream.deltaTime();
    const float g = clamp01(cell(job.weight, "weight"));
    const Vector3 target = stream.scenePosition(job.target);

    const int32_t n = job.bones.length;
    requireLength(job.bones, n, "bones");
    requireLength(job.offsets, n, "offsets");
    if (!job.initialised) {
        for (int32_t i = 0; i < n; ++i) job.offsets.data[i] = kIdentity;
        job.initialised = true;
    }
    if (n == 0) return;
    requireLength(job.boneWeights, n, "boneWeights");
    requireLength(job.minAngles, n, "minAngles");
    requireLength(job.maxAngles, n, "maxAngles");

    Vector3 aim = normalizeOrZero(job.aimAxis);
    if (dot(aim, aim) == 0.0f) aim = {0, 0, 1};
    Vector3 up = normalizeOrZero(job.upAxis);
    if (dot(up, up) == 0.0f) up = {0, 1, 0};
    const float alpha = 1.0f - springDecay(dt * job.smoothingSpeed);

    for (int32_t i = 0; i < n; ++i) {
        const TransformStreamHandle& bone = job.bones.data[i];
        const Quaternion local = stream.localRotation(bone);
        const Quaternion goal = goalOf(job, stream, i, target, aim, up, local, g);
        Quaternion& offset = job.offsets.data[i];
        // A bone whose goal is identity still passes through here, so its offset eases back to the
        // animation and does not jump.
        offset = slerpShorter(offset, goal, alpha);
        if (std::fabs(offset.w) < 0.99999988f) stream.setLocalRotation(bone, offset * local);
    }
}

constexpr Bindings kJob{kBindings, int(std::size(kBindings))};

} // namespace
} // namespace jobkernels::detail

JOBKERNELS_ANIMATION_ENTRY(593200d57dde04b54ec414f47b54205e, jobkernels::detail::kJob,
                           jobkernels::detail::processAnimation, false)
