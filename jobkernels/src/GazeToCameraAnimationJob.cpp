// Turns both eye bones toward the world points the renderer supplies for them.
#include "Runtime.h"
#include "jobkernels/LookAt.h"

namespace jobkernels::detail {
namespace {

// Each run reads a world gaze point per eye and applies the whole turn at once, with no smoothing
// or angle limit. rotateEye carries the direction from world to eye to parent space, strips the
// eye's current local rotation and multiplies the remaining turn onto it.
constexpr EngineFunction kBindings[] = {
    EngineFunction::BurstAbort,           EngineFunction::TransformResolve,
    EngineFunction::TransformSetLocalRotation, EngineFunction::TransformGetLocalRotation,
    EngineFunction::QuaternionInverse,    EngineFunction::TransformGetPosition,
    EngineFunction::TransformGetLocalToWorld, EngineFunction::MatrixInverse,
    EngineFunction::TransformGetLocalToParent, EngineFunction::QuaternionFromToRotation,
};

// Leaves out the translation column, since v is a direction; scale in m still changes its length.
Vector3 applyLinear(const Matrix4x4& m, Vector3 v) {
    return {m.m[0] * v.x + m.m[4] * v.y + m.m[8] * v.z, m.m[1] * v.x + m.m[5] * v.y + m.m[9] * v.z,
            m.m[2] * v.x + m.m[6] * v.y + m.m[10] * v.z};
}

void rotateEye(const Stream& stream, const TransformStreamHandle& eye, Vector3 gaze, Vector3 forwardLocal) {
    const Vector3 toGaze = gaze - stream.position(eye);
    const float distance = length(toGaze);
    // Below this distance the direction is zero, which avoids dividing by a length near 0.
    const Vector3 d = distance > 0.00001f ? toGaze * (1.0f / distance) : Vector3{0, 0, 0};
    const Vector3 d1 = applyLinear(matrixInverse(stream.localToWorld(eye)), d);
    const Vector3 d2 = applyLinear(stream.localToParent(eye), d1);
    const Quaternion l = stream.localRotation(eye);
    const Vector3 v = rotate(inverse(l), d2);
    // The turn goes on the right because forwardLocal and v are both in the eye's own axes.
    stream.setLocalRotation(eye, l * fromToRotation(forwardLocal, v));
}

void processAnimation(void* record, Stream& stream) {
    auto& job = *static_cast<GazeToCameraAnimationJob*>(record);
    rotateEye(stream, job.firstEye, cell(job.firstEyeGazePosition, "firstEyeGazePosition"), job.firstEyeForward);
    rotateEye(stream, job.secondEye, cell(job.secondEyeGazePosition, "secondEyeGazePosition"), job.secondEyeForward);
}

constexpr Bindings kJob{kBindings, int(std::size(kBindings))};

} // namespace
} // namespace jobkernels::detail

JOBKERNELS_ANIMATION_ENTRY(2a2e9dd2323c387214f2ee979527795f, jobkernels::detail::kJob,
                           jobkernels::detail::processAnimation, false)
