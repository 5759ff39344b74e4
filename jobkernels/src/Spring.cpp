/*
 * Joins one motion onto another by measuring how far the old pose is from the new one, then
 * letting that offset decay over the frames that follow. calculateRotationsOffsets takes the
 * measurement from two frame pairs, and calculateTransition steps the offsets once per frame and
 * applies what is left. The offsets belong to the caller and are updated in place, so a later call
 * continues the same decay. Rotations are sprung as rotation vectors in radians.
 */
#include "Spring.h"

namespace jobkernels::detail {

namespace {
constexpr float kDegreesPerRadian = 57.29578f;
}

Vector3 angularVelocity(Quaternion older, Quaternion newer, float t) {
    // q and -q are the same rotation, so newer is first brought to older's side; otherwise the
    // difference could run the long way round.
    const Quaternion delta = aligned(newer, older) * inverse(older);
    Vector3 axis{};
    float angle = 0;
    toAxisAngleRad(delta, axis, angle);
    // A tiny turn has no dependable axis, so it counts as no motion.
    if (angle * kDegreesPerRadian < 0.00001f || dot(axis, axis) < 9.9999994e-11f) return {0, 0, 0};
    return axis * (angle / t);
}

Vector3 rotationVector(Quaternion q) {
    Vector3 axis{};
    float angle = 0;
    toAxisAngleRad(q, axis, angle);
    if (length(axis) < 0.000001f) return {0, 0, 0};
    return axis * angle;
}

Quaternion fromRotationVector(Vector3 x) {
    const float l = length(x);
    if (!(l >= 0.00000001f)) return kIdentity;
    return angleAxis(l * kDegreesPerRadian, x * (1.0f / l));
}

void springStep(Vector3& x, Vector3& v, float y, float dt) {
    const float eydt = springDecay(y * dt);
    // j is taken from the old x and v, so x can be overwritten before v is computed. With x = 1, v
    // = 0, y = 10 and dt = 0.1, the decay is 1 / 2.715, about 0.368, giving x of about 0.737 and v
    // of about -3.68.
    const Vector3 j = v + x * y;
    x = (x + j * dt) * eydt;
    v = (v - j * (y * dt)) * eydt;
}

// quat and vel are taken by value because doRotationFrameTransition passes the same elements as
// input and output.
void simpleSpringDamp(Quaternion quat, Vector3 vel, float damping, float dampingDt, float eydt, float dt,
                      Quaternion& newQuat, Vector3& newVel) {
    Vector3 axis{};
    float angle = 0;
    toAxisAngleRad(quat, axis, angle);
    if (length(axis) < 0.000001f) {
        newQuat = kIdentity;
        newVel = {0, 0, 0};
        return;
    }
    const Vector3 x = axis * angle;
    const Vector3 j = vel + x * damping;
    const Vector3 moved = (x + j * dt) * eydt;
    newVel = (vel - j * dampingDt) * eydt;
    newQuat = fromRotationVector(moved);
}

namespace {

Quaternion boneOf(const float* frame, int32_t bone) {
    Quaternion q;
    std::memcpy(&q, frame + 4 * int64_t(bone), sizeof q);
    return q;
}

} // namespace

void calculateRotationsOffsets(const float* firstFrameRot, const float* secondFrameRot, const float* newFirstFrameRot,
                               const float* newSecondFrameRot, int32_t bonesCount, float dt, Quaternion* rotOffsets,
                               Vector3* rotVelocityOffsets) {
    for (int32_t i = 0; i < bonesCount; ++i) {
        const Quaternion newSecond = boneOf(newSecondFrameRot, i);
        const Vector3 oldVelocity = angularVelocity(boneOf(firstFrameRot, i), boneOf(secondFrameRot, i), dt);
        const Vector3 newVelocity = angularVelocity(boneOf(newFirstFrameRot, i), newSecond, dt);
        rotVelocityOffsets[i] = oldVelocity - newVelocity;
        // Chosen so that offset * newSecond gives the old second rotation; the offset must
        // therefore be applied from the left, as doRotationFrameTransition does.
        rotOffsets[i] = aligned(boneOf(secondFrameRot, i), newSecond) * inverse(newSecond);
    }
}

void calculateTransition(float positionHalflife, float rotationHalflife, float dt, int32_t bonesCount, float* positions,
                         float* rotations, int32_t frameCount, const TransitionOffsets& offsets) {
    const float yPos = springDamping(positionHalflife);
    const float yRot = springDamping(rotationHalflife);
    const float eydtRot = springDecay(yRot * dt);
    for (int32_t f = 0; f < frameCount; ++f) {
        // Stepped before it is added, so the first frame already carries one step of decay: the
        // offset was measured one frame earlier.
        springStep(offsets.positionOffset, offsets.positionVelocityOffset, yPos, dt);
        float* p = positions + 3 * int64_t(f);
        p[0] += offsets.positionOffset.x;
        p[1] += offsets.positionOffset.y;
        p[2] += offsets.positionOffset.z;
        doRotationFrameTransition(dt, yRot, yRot * dt, eydtRot, bonesCount, rotations + 4 * int64_t(bonesCount) * f,
                                  offsets.rotationOffsets, offsets.rotationVelocityOffsets);
    }
}

void doRotationFrameTransition(float dt, float rotDamping, float rotDampingDt, float rotEydt, int32_t bonesCount,
                               float* frameRotations, Quaternion* rotOffsets, Vector3* rotVelocityOffsets) {
    for (int32_t i = 0; i < bonesCount; ++i) {
        simpleSpringDamp(rotOffsets[i], rotVelocityOffsets[i], rotDamping, rotDampingDt, rotEydt, dt, rotOffsets[i],
                         rotVelocityOffsets[i]);
        const Quaternion q = rotOffsets[i] * boneOf(frameRotations, i);
        std::memcpy(frameRotations + 4 * int64_t(i), &q, sizeof q);
    }
}

} // namespace jobkernels::detail
