// Turns the face's eye blend shapes into a point the eyes look at, smooths it, sometimes
// sends it to the camera for a while, turns both eye bones and rewrites the eight weights.
#include "GazeMath.h"
#include "Spring.h"
#include "jobkernels/Gaze.h"

namespace jobkernels::detail {
namespace {

// Reads the eight weights, builds a world point for each eye from them, and lets tryLookAtCamera
// replace both points with ones toward the camera. The second eye's point is then smoothed, and
// the first eye takes over its offset from the pivot, so the two gaze lines stay parallel. The
// smoothed points drive both the bone rotations and the weights written back. The state is a local
// copy stored at the end, while randomState and initialised change in the record at once.
constexpr EngineFunction kBindings[] = {
    EngineFunction::BurstAbort,
    EngineFunction::PropertySetFloat,
    EngineFunction::TransformResolve,
    EngineFunction::TransformSetLocalRotation,
    EngineFunction::PropertyResolve,
    EngineFunction::PropertyGetFloat,
    EngineFunction::TransformGetLocalRotation,
    EngineFunction::TransformGetLocalPosition,
    EngineFunction::StreamGetDeltaTime,
    EngineFunction::TransformGetPosition,
    EngineFunction::TransformGetRotation,
    EngineFunction::TransformGetLocalToWorld,
    EngineFunction::SceneHasValidTransform,
    EngineFunction::SceneGetPosition,
};

struct EyeWeights {
    float down, in, out, up;
};

struct Eye {
    const Stream& stream;
    const GazeEyeJobData& data;

    Vector3 pivotPosition() const { return stream.position(data.usePivot ? data.pivot : data.eye); }

    // With a pivot, a gaze point is seen from the pivot but the eye must be aimed from its own
    // position. The point pivotForwardOffset along the pivot's line fixes the eye's direction, and
    // the pivot-to-gaze distance is laid off along it.
    Vector3 gazeToForwardPoint(Vector3 gaze) const {
        if (!data.usePivot) return gaze;
        const Vector3 p = stream.position(data.pivot), e = stream.position(data.eye);
        const float s = length(gaze - p);
        const Vector3 m = p + normalizeOrZero(gaze - p) * data.pivotForwardOffset - e;
        return e + normalizeOrZero(m) * s;
    }

    // The counterpart of gazeToForwardPoint: goes eyeForwardOffset along the eye's line to w, then
    // on along the line from the pivot through w. The distance s is counted from w.
    Vector3 forwardPointToGaze(Vector3 point) const {
        if (!data.usePivot) return point;
        const Vector3 e = stream.position(data.eye), p = stream.position(data.pivot);
        const float s = length(point - e);
        const Vector3 w = e + normalizeOrZero(point - e) * data.eyeForwardOffset;
        return w + normalizeOrZero(w - p) * s;
    }

    Vector3 parentInverseTransformPoint(Vector3 world) const {
        return transformPoint(generalInverse(stream.localToWorld(data.eyeParent)), world);
    }

    // Weights run from 0 to 100, and each adds its share of the offset from neutral to that
    // extreme. With in at 50 and the rest at 0, u lies halfway from neutral to inPosition, in the
    // parent's frame.
    Vector3 gazeFromBlendShapes(float in, float out, float up, float down) const {
        const Vector3 n = data.neutralPosition;
        const Vector3 u = n + (data.inPosition - n) * (in * 0.01f) + (data.outPosition - n) * (out * 0.01f) +
                          (data.upPosition - n) * (up * 0.01f) + (data.downPosition - n) * (down * 0.01f);
        const Vector3 l = stream.localPosition(data.eye);
        const Vector3 x = l + normalizeOrZero(u - l) * gazeDistance;
        return forwardPointToGaze(transformPoint(stream.localToWorld(data.eyeParent), x));
    }

    // Each weight is an angle ratio: q is projected into the plane of neutral and the extreme, and
    // its signed angle from neutral is divided by the extreme's. With the extreme at 20 degrees, a
    // gaze at 10 gives 0.5, and one on the far side goes negative and clamps to 0. Neutral and
    // extreme must not lie on one line, since cc would be zero.
    EyeWeights blendShapesFromGaze(Vector3 gaze) const {
        const Vector3 q = parentInverseTransformPoint(gazeToForwardPoint(gaze));
        const Vector3 n = data.neutralPosition;
        const Vector3 k = normalizeOrZero(n);
        const auto weight = [&](Vector3 extreme) {
            const Vector3 c = cross(n, extreme);
            const float cc = dot(c, c);
            const Vector3 r = q - c * (dot(c, q) / cc);
            const float a = acosDegrees(dot(k, normalizeOrZero(r))) * sign(dot(cross(n, r), c));
            const float b = acosDegrees(dot(k, normalizeOrZero(extreme))) * sign(cc);
            return clamp01(a / b);
        };
        return {weight(data.downPosition), weight(data.inPosition), weight(data.outPosition), weight(data.upPosition)};
    }

    void rotate(Vector3 gaze) const {
        const Vector3 d = normalizeOrZero(gazeToForwardPoint(gaze) - stream.position(data.eye));
        const Quaternion w = stream.rotation(data.eye);
        const Quaternion l = stream.localRotation(data.eye);
        const Quaternion parent = w * inverseQuaternion(l);
        const Vector3 local = jobkernels::rotate(inverseQuaternion(parent), d);
        const Quaternion r1 = lookRotation(data.forwardAxis, data.upAxis);
        // The up hint comes from the rest rotation, not the current one, so roll in the animation
        // does not carry over. Taking r1 off r2 then maps forwardAxis onto local.
        const Quaternion r2 = lookRotation(local, jobkernels::rotate(data.restLocalRotation, data.upAxis));
        stream.setLocalRotation(data.eye, normalized(r2) * inverseQuaternion(normalized(r1)));
    }

    float gazeDistance;
};

struct Gaze {
    GazeBlendShapesAnimationJob& job;
    const Stream& stream;
    BlendShapesGazeJobState& state;
    Eye first{stream, job.firstEye, job.gazeDistance};
    Eye second{stream, job.secondEye, job.gazeDistance};

    // An interval of 2 to 6 and a draw of 0.5 put the next look 4 after time.
    void endLook(float time) {
        state.lookingAtCamera = false;
        state.nextLookTime = time + job.minLookInterval + (job.maxLookInterval - job.minLookInterval) *
                                                              nextRandom(job.randomState);
    }

    // Overwrites the targets, not the smoothed gaze, so the eyes glide to the camera and back. It
    // must run after this frame's targets are set, since the angle compares them with the camera
    // direction.
    void tryLookAtCamera(float time) {
        const Vector3 camera = stream.scenePosition(job.camera);
        const Vector3 firstPivot = first.pivotPosition(), secondPivot = second.pivotPosition();
        const Vector3 m = (firstPivot + secondPivot) * 0.5f;
        const Vector3 g = normalizeOrZero((state.firstEyeTarget + state.secondEyeTarget) * 0.5f - m);
        const Vector3 k = normalizeOrZero(camera - m);
        const float angle = acosDegrees(dot(g, k));
        // Both eyes take the same direction k, so they look parallel instead of converging on the
        // camera.
        const auto lookAtCamera = [&] {
            state.firstEyeTarget = firstPivot + k * job.gazeDistance;
            state.secondEyeTarget = secondPivot + k * job.gazeDistance;
        };
        if (!cell(job.lookAtCameraEnabled, "lookAtCameraEnabled")) {
            if (state.lookingAtCamera) endLook(time);
            return;
        }
        if (!state.lookingAtCamera) {
            if (angle < job.maxCameraAngle && time > state.nextLookTime) {
                lookAtCamera();
                state.lookingAtCamera = true;
                state.lookEndTime = time + job.minLookDuration +
                                    (job.maxLookDuration - job.minLookDuration) * nextRandom(job.randomState);
            }
            return;
        }
        // The targets are rebuilt from the weights each frame, so this angle is that of the
        // animated gaze, and a look ends early when the animation turns away.
        if (angle < job.maxCameraAngle && time < state.lookEndTime) return lookAtCamera();
        endLook(time);
    }
};

void processAnimation(void* record, Stream& stream) {
    auto& job = *static_cast<GazeBlendShapesAnimationJob*>(record);
    if (!cell(job.enabled, "enabled")) return;
    BlendShapesGazeJobState state = cell(job.state, "state");
    if (!streamValid(stream.raw())) fail(kInvalidOperation, "The AnimationStream is invalid.");
    const float t = cell(job.time, "time");
    const float dt = stream.deltaTime();

    Gaze gaze{job, stream, state};
    state.firstEyeTarget = gaze.first.gazeFromBlendShapes(stream.getFloat(job.firstEyeIn), stream.getFloat(job.firstEyeOut),
                                                           stream.getFloat(job.firstEyeUp), stream.getFloat(job.firstEyeDown));
    state.secondEyeTarget =
        gaze.second.gazeFromBlendShapes(stream.getFloat(job.secondEyeIn), stream.getFloat(job.secondEyeOut),
                                        stream.getFloat(job.secondEyeUp), stream.getFloat(job.secondEyeDown));
    // xorshift maps 0 to 0, hence the lower clamp of 1; a time of 2.5 seeds with 2501. Starting
    // the gaze at the targets avoids a sweep on the first frame, and the seed must exist before
    // tryLookAtCamera draws from it.
    if (!job.initialised) {
        const uint32_t seed = uint32_t(truncClamped(double(t) * 1000.0 + 1.0, 1, std::numeric_limits<uint32_t>::max()));
        job.randomState = xorshift(seed);
        state.secondEyeGaze = state.secondEyeTarget;
        state.firstEyeGaze = state.firstEyeTarget;
        job.initialised = true;
    }
    gaze.tryLookAtCamera(t);

    const float alpha = 1.0f - springDecay(dt * job.gazeSpeed);
    state.secondEyeGaze = state.secondEyeGaze + (state.secondEyeTarget - state.secondEyeGaze) * alpha;
    state.firstEyeGaze = gaze.first.pivotPosition() + (state.secondEyeGaze - gaze.second.pivotPosition());

    gaze.first.rotate(state.firstEyeGaze);
    gaze.second.rotate(state.secondEyeGaze);

    const EyeWeights a = gaze.first.blendShapesFromGaze(state.firstEyeGaze);
    const EyeWeights b = gaze.second.blendShapesFromGaze(state.secondEyeGaze);
    stream.setFloat(job.firstEyeDown, a.down * 100);
    stream.setFloat(job.firstEyeIn, a.in * 100);
    stream.setFloat(job.firstEyeOut, a.out * 100);
    stream.setFloat(job.firstEyeUp, a.up * 100);
    stream.setFloat(job.secondEyeDown, b.down * 100);
    stream.setFloat(job.secondEyeIn, b.in * 100);
    stream.setFloat(job.secondEyeOut, b.out * 100);
    stream.setFloat(job.secondEyeUp, b.up * 100);
    cell(job.state, "state") = state;
}

constexpr Bindings kJob{kBindings, int(std::size(kBindings))};

} // namespace
} // namespace jobkernels::detail

JOBKERNELS_ANIMATION_ENTRY(0a4351be7177c870430d5f22c4157408, jobkernels::detail::kJob,
                           jobkernels::detail::processAnimation, false)
