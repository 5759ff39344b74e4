// Plants the character's feet: reconstructs the source ball, decides contact, locks planted
// feet with blended weights, lowers the pelvis for unreachable targets, solves each leg and
// turns heel and toe out of the floor.
#include "FootIKSolve.h"
#include "Spring.h"
#include "jobkernels/FootIK.h"

namespace jobkernels::detail {
namespace {

constexpr EngineFunction kBindings[] = {
    EngineFunction::BurstAbort,           EngineFunction::TransformResolve,     EngineFunction::MatrixTRS,
    EngineFunction::MatrixGetRotation,    EngineFunction::StreamGetDeltaTime,   EngineFunction::TransformGetPosition,
    EngineFunction::TransformGetRotation, EngineFunction::TransformSetRotation, EngineFunction::TransformSetPosition,
    EngineFunction::TransformGetLocalToWorld,
};

// x moves toward goal at `rate` per second.
float approach(float x, float goal, float rate, float dt) { return x + (goal - x) * (1.0f - springDecay(rate * dt)); }

// Gives a turn about the vertical axis that takes the foot back toward its locked heading by the
// fraction g. The yaw difference is limited first: 40 degrees of drift with a limit of 30 and g
// 0.5 turns the foot back by 15.
Quaternion yawCorrection(Quaternion footRotation, Quaternion lockedFootRotation, float g, float maxYawDegrees) {
    const float maxYaw = maxYawDegrees / kDegreesPerRadian;
    const float a = clampf(yawOf(footRotation * inverseQuaternion(lockedFootRotation)), -maxYaw, maxYaw);
    return rotationRadians(-g * a, {0, 1, 0});
}

// Runs only while the foot is grounded and locking is on. A locked foot is tested for release, a
// released one waits, and a foot with neither flag is locked at once.
void updateLockState(FootIKLegState& state, const FootIKParams& p, float legLength, Float2 ball, Quaternion footRotation) {
    if (state.locked) {
        const float dx = state.lockedBallXZ.x - ball.x, dz = state.lockedBallXZ.y - ball.y;
        // The allowed drift is horizontal and grows with the leg: ratio 0.2 on a leg of 0.9
        // releases beyond 0.18.
        if (std::sqrt(dx * dx + dz * dz) > p.unlockDistanceRatio * legLength) {
            state.locked = false;
            state.released = true;
        }
        return;
    }
    if (state.released) return;
    const float g = smoothstep(state.lockWeight);
    // The new anchor lies between the current ball and the previous anchor, by the weight left
    // over from the last lock. With no weight left it is the ball itself; with ball 0, old anchor
    // 0.1 and g 0.5 it is 0.05.
    state.lockedBallXZ = {ball.x + (state.lockedBallXZ.x - ball.x) * g, ball.y + (state.lockedBallXZ.y - ball.y) * g};
    if (p.lockYaw && g > 0.0001f)
        state.lockedFootRotation = yawCorrection(footRotation, state.lockedFootRotation, g, p.maxYawDegrees) * footRotation;
    else
        state.lockedFootRotation = footRotation;
    state.locked = true;
}

// Works in a fixed order: signals from the source ball, then contact, then the lock, then the lock
// weight. Each stage uses the result of the one before within the same update.
void updateLegState(FootIKLegState& state, const FootIKLegData& leg, const FootIKParams& p, Vector3 sourceBall,
                    Float2 ball, Quaternion footRotation, float dt) {
    float speed = 0.0f;
    // Speed stays 0 on the first update after a reset, when there is no earlier ball to compare
    // with, and when dt is too small to divide by.
    if (state.hasLastSourceBall && dt > 0.00001f) {
        const float dx = sourceBall.x - state.lastSourceBall.x, dz = sourceBall.z - state.lastSourceBall.z;
        speed = std::sqrt(dx * dx + dz * dz) / dt;
    }
    const float height = sourceBall.y - leg.sourceBallRestHeight;
    state.lastSourceBall = sourceBall;
    state.hasLastSourceBall = true;

    if (p.smoothSignals) {
        const auto smooth = [&](float current, float value) {
            // Rising and falling signals have their own rates, so lift-off and touch-down can be
            // given different lag.
            return approach(current, value, value > current ? p.signalRiseRate : p.signalFallRate, dt);
        };
        state.smoothedSignals = {smooth(state.smoothedSignals.x, height), smooth(state.smoothedSignals.y, speed)};
    } else {
        state.smoothedSignals = {height, speed};
    }
    const float h = state.smoothedSignals.x, v = state.smoothedSignals.y, c = leg.contactScale;
    // Separate thresholds keep contact from flickering: either signal above its exit limit ends
    // it, but both must be below their entry limits to start it. With entry height 0.02 and exit
    // 0.04 at scale 1, a slow foot at 0.03 keeps its current state.
    if (state.grounded) {
        if (h > c * p.contactExitHeight || v > c * p.contactExitSpeed) state.grounded = false;
    } else if (h < c * p.contactEnterHeight && v < c * p.contactEnterSpeed) {
        state.grounded = true;
    }

    float goal = 0.0f, blendTime = p.lockBlendOutTime;
    // Losing contact also clears `released`, which is what allows a new lock at the next contact.
    // The weight is not reset here but fades out below.
    if (!p.footLock || !state.grounded) {
        state.locked = false;
        state.released = false;
    } else {
        updateLockState(state, p, leg.legLength, ball, footRotation);
        goal = state.locked ? 1.0f : 0.0f;
        blendTime = state.locked ? p.lockBlendInTime : p.lockBlendOutTime;
    }
    // A blend time near zero jumps straight to the goal and avoids the division.
    if (blendTime <= 0.0001f) {
        state.lockWeight = goal;
    } else {
        // The weight moves linearly and stops at the goal: dt 0.02 with a blend time of 0.1 moves
        // it 0.2 per update, so a full blend takes five.
        const float step = dt / blendTime;
        state.lockWeight = goal > state.lockWeight ? std::min(goal, state.lockWeight + step)
                                                   : std::max(goal, state.lockWeight - step);
    }
    // Peaks follow the raw signals, not the smoothed ones. They rise at once and fall by a fixed
    // amount per second.
    state.peakSignals = {std::max(height, state.peakSignals.x - p.peakDecayRates.x * dt),
                         std::max(speed, state.peakSignals.y - p.peakDecayRates.y * dt)};
}

void twoBone(const Stream& stream, const FootIKLegData& leg, Vector3 target, float softReach, float weight) {
    const Quaternion thighRotation = stream.rotation(leg.thigh);
    const Vector3 hip = stream.position(leg.thigh), knee = stream.position(leg.calf), ankle = stream.position(leg.foot);
    Quaternion calfDelta, thighDelta;
    if (!solveTwoBone(hip, knee, ankle, target, rotate(thighRotation, leg.kneeAxisThighLocal), softReach, weight,
                      calfDelta, thighDelta))
        return;
    // The calf is written before the thigh because turning the thigh carries the calf along. In
    // the other order this world rotation would cancel the thigh's share of the turn.
    stream.setRotation(leg.calf, calfDelta * stream.rotation(leg.calf));
    stream.setRotation(leg.thigh, thighDelta * thighRotation);
}

// Turns a bone about its own origin so that a point on it that sank below the floor comes up to
// floor level. The turn is limited in angle, eased by depth and scaled by the weight.
void groundContact(const Stream& stream, const TransformStreamHandle& bone, Vector3 localPoint, float floorY,
                   float easeBand, float maxAngleDegrees, float w) {
    const Vector3 p = transformPoint(stream.localToWorld(bone), localPoint);
    const float depth = floorY - p.y;
    // The negated test also leaves when depth is NaN.
    if (!(depth > 0.00001f)) return;
    const Vector3 origin = stream.position(bone);
    const Vector3 o = p - origin;
    const float q = length(o), j = floorY - origin.y, h = std::sqrt(o.x * o.x + o.z * o.z);
    // No turn can bring the point to the floor if the floor is farther from the origin than the
    // point is. A point straight above or below the origin gives no horizontal direction to swing
    // in.
    if (q < 0.0001f || std::fabs(j) >= 0.999f * q || h < 0.0001f) return;
    // The point keeps its distance from the origin while its height becomes j, so the horizontal
    // part is stretched by k. For o = (0.3, -0.4, 0) and j = -0.3, q is 0.5 and k is 0.4 / 0.3,
    // giving (0.4, -0.3, 0).
    const float k = std::sqrt(q * q - j * j) / h;
    Quaternion r = shortestRotation(o, {o.x * k, j, o.z * k});
    const float m = maxAngleDegrees / kDegreesPerRadian;
    // A limit of zero or less switches the turn off; it does not mean unlimited.
    if (m <= 0.0f) {
        r = kIdentity;
    } else {
        // q and -q are the same rotation, so the absolute value of w gives the shorter angle. A
        // turn of 40 degrees with a limit of 30 is then cut to 0.75 of itself.
        const float angle = 2.0f * std::acos(clampf(std::fabs(r.w), 0, 1));
        if (m < angle) r = slerpShorter(kIdentity, r, m / angle);
    }
    // Shallow contact is corrected only in part, and the full turn is reached at a depth of
    // easeBand, so the bone does not snap when it first touches.
    const float f = easeBand > 0.00001f ? smoothstep(clamp01(depth / easeBand)) : 1.0f;
    r = slerpShorter(kIdentity, r, f * w);
    stream.setRotation(bone, r * stream.rotation(bone));
}

// Runs in three passes: targets for all legs, then the pelvis, then the solve. The first pass only
// reads the stream, so every leg is measured on the incoming pose.
void processAnimation(void* record, Stream& stream) {
    auto& job = *static_cast<FootIKAnimationJob*>(record);
    const FootIKParams& p = cell(job.parameters, "parameters");
    const int32_t n = job.legs.length;
    requireLength(job.legs, n, "legs");
    requireLength(job.legStates, n, "legStates");
    requireLength(job.ankleTargets, n, "ankleTargets");
    requireLength(job.footTargetRotations, n, "footTargetRotations");
    requireLength(job.ballPositions, n, "ballPositions");
    requireLength(job.solvedBallPositions, n, "solvedBallPositions");
    requireLength(job.ballTargets, n, "ballTargets");
    float& pelvisOffset = cell(job.pelvisOffset, "pelvisOffset");
    const float weight = cell(job.weight, "weight");

    // A first quaternion of nearly zero length counts as no source pose.
    const bool sourceValid = job.sourceRotations.length >= 4 && job.sourceRotations.data != nullptr &&
                             dot(job.sourceRotations.data[0], job.sourceRotations.data[0]) > 0.00000001f;
    if (!sourceValid || !(weight > 0.00001f)) {
        // With no source or no weight the rig is left as it is, the outputs report the current
        // ball, and the leg states are cleared so that old locks and smoothed signals do not
        // return later.
        for (int32_t i = 0; i < n; ++i) {
            const Vector3 ball = stream.position(job.legs.data[i].ball);
            job.ballPositions.data[i] = job.solvedBallPositions.data[i] = job.ballTargets.data[i] = ball;
            job.legStates.data[i] = FootIKLegState{};
        }
        pelvisOffset = 0.0f;
        return;
    }
    const float dt = stream.deltaTime();
    const float floor = cell(job.floorHeight, "floorHeight");
    const Vector3 root = job.sourcePlacementPosition +
                         rotate(job.sourcePlacementRotation, changeBasisX(cell(job.sourceRootPosition, "sourceRootPosition")));
    const auto source = [&](int32_t index) { return changeBasisX(at(job.sourceRotations, index, "sourceRotations")); };

    for (int32_t i = 0; i < n; ++i) {
        const FootIKLegData& leg = job.legs.data[i];
        FootIKLegState& state = job.legStates.data[i];
        // Source rotations are relative to their parent, so each product gives the next bone's
        // world rotation. Each offset further down is turned by the bone it hangs from.
        const Quaternion q0 = job.sourcePlacementRotation * source(leg.sourceRootIndex);
        const Quaternion q1 = q0 * source(leg.sourceThighIndex);
        const Quaternion q2 = q1 * source(leg.sourceCalfIndex);
        const Quaternion q3 = q2 * source(leg.sourceFootIndex);
        const Vector3 sourceBall = root + rotate(q0, leg.sourceHipOffset) + rotate(q1, leg.sourceKneeOffset) +
                                   rotate(q2, leg.sourceAnkleOffset) + rotate(q3, leg.sourceBallOffset);
        const float base = leg.ballRestHeight - floor + p.ballHeightOffset;
        // Only the lift above the source's rest height is scaled: a ball 0.05 above rest at scale
        // 1.2 adds 0.06 to the base.
        float y = base + leg.heightScale * (sourceBall.y - leg.sourceBallRestHeight);
        if (p.clampToRestHeight) y = std::max(y, base);

        const Vector3 ball = stream.position(leg.ball), foot = stream.position(leg.foot);
        const Quaternion footRotation = stream.rotation(leg.foot);
        updateLegState(state, leg, p, sourceBall, {ball.x, ball.z}, footRotation, dt);

        const float g = smoothstep(state.lockWeight);
        // The lock holds only the horizontal position; height keeps following the source even when
        // the foot is fully locked.
        const Vector3 target{ball.x + (state.lockedBallXZ.x - ball.x) * g, floor + y,
                             ball.z + (state.lockedBallXZ.y - ball.z) * g};
        const Quaternion yaw = (p.lockYaw && g > 0.0001f)
                                   ? yawCorrection(footRotation, state.lockedFootRotation, g, p.maxYawDegrees)
                                   : kIdentity;
        const Quaternion c = slerpShorter(kIdentity, yaw, weight);
        // The leg solver moves the ankle, so the ball target is shifted back by the foot's offset
        // after its yaw correction. The yaw already includes the job weight, while the position is
        // weighted later in twoBone.
        job.ankleTargets.data[i] = target - rotate(c, ball - foot);
        job.footTargetRotations.data[i] = c * footRotation;
        job.ballPositions.data[i] = ball;
        job.ballTargets.data[i] = target;
    }

    if (job.hasPelvis) {
        float need = 0.0f;
        if (p.pelvisAssist)
            for (int32_t i = 0; i < n; ++i) {
                const FootIKLegData& leg = job.legs.data[i];
                const float r = leg.legLength * p.pelvisReachRatio;
                const Vector3 v = job.ankleTargets.data[i] - stream.position(leg.thigh);
                const float hz2 = v.x * v.x + v.z * v.z;
                // At horizontal distance hz a leg of reach r spans sqrt(r * r - hz2) downward, and
                // the rest must come from the pelvis. With r 1.0, hz 0.6 and a target 0.85 below
                // the hip, the drop is 0.85 - 0.8 = 0.05. A target horizontally out of reach asks
                // for none, as lowering cannot help.
                const float drop = r * r <= hz2 ? 0.0f : std::max(-v.y - std::sqrt(r * r - hz2), 0.0f);
                // The neediest leg decides, after its own drop is capped by its length.
                need = std::max(need, std::min(drop, p.pelvisMaxDropRatio * leg.legLength));
            }
        pelvisOffset = approach(pelvisOffset, need, need > pelvisOffset ? p.pelvisDropRate : p.pelvisRecoverRate, dt);
        if (pelvisOffset * weight > 0.000001f) {
            const Vector3 at = stream.position(job.pelvis);
            // The pelvis has to move before the solve, which reads the hip positions from the
            // stream.
            stream.setPosition(job.pelvis, {at.x, at.y - pelvisOffset * weight, at.z});
        }
    }

    for (int32_t i = 0; i < n; ++i) {
        const FootIKLegData& leg = job.legs.data[i];
        // Measured after the pelvis drop and before the leg is bent; a value above 1 means the
        // target is farther away than the leg is long.
        job.legStates.data[i].reachRatio = length(job.ankleTargets.data[i] - stream.position(leg.thigh)) / leg.legLength;
        twoBone(stream, leg, job.ankleTargets.data[i], p.softReachStartRatio, weight);
        // Solving the leg also swung the foot, so its world rotation is set again here. It must
        // precede the heel step, which adds its turn to this rotation.
        stream.setRotation(leg.foot, job.footTargetRotations.data[i]);
        if (p.heelContact)
            groundContact(stream, leg.foot, leg.heelDirection * (leg.heelHeight - floor) - leg.heelOffset * p.heelOffsetScale,
                          floor, p.easeBand, p.maxAngleDegrees, weight);
        // The toe comes after the heel because turning the foot also moves the ball bone that is
        // tested here.
        if (p.toeContact && leg.hasToe)
            groundContact(stream, leg.ball, leg.toeOffset + leg.toeDirection * (leg.toeHeight - floor), floor, p.easeBand,
                          p.maxAngleDegrees, weight);
        job.solvedBallPositions.data[i] = stream.position(leg.ball);
    }
}

constexpr Bindings kJob{kBindings, int(std::size(kBindings))};

} // namespace
} // namespace jobkernels::detail

JOBKERNELS_ANIMATION_ENTRY(ee59dd7bb1d20e3d492fa834f1ce992c, jobkernels::detail::kJob,
                           jobkernels::detail::processAnimation, false)
