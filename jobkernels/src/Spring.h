// The critically damped spring shared by the transition jobs: damping from a half-life and
// the per-step decay, a cubic approximation of e^(−x).
#pragma once

#include <algorithm>

namespace jobkernels::detail {

// 2.7725887 is 4·ln 2.
inline float springDamping(float halflife) { return 2.7725887f / std::max(halflife, 0.00001f); }

inline float springDecay(float x) { return 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x); }

} // namespace jobkernels::detail

#include "Runtime.h"

namespace jobkernels::detail {

// q negated when it lies on the other side of `to`.
inline Quaternion aligned(Quaternion q, Quaternion to) { return dot(q, to) < 0 ? Quaternion{-q.x, -q.y, -q.z, -q.w} : q; }

// The angular velocity (rotation vector per second) from `older` to `newer` over t.
Vector3 angularVelocity(Quaternion older, Quaternion newer, float t);
// The rotation vector of q; zero when its axis is shorter than 0.000001.
Vector3 rotationVector(Quaternion q);
// The rotation by |x| radians about x ÷ |x|; identity when |x| is below 0.00000001.
Quaternion fromRotationVector(Vector3 x);

// One critically damped step of a vector offset x with velocity v, damping y, step dt.
void springStep(Vector3& x, Vector3& v, float y, float dt);
// The same step on a rotation offset; eydt is the caller's decay factor.
void simpleSpringDamp(Quaternion quat, Vector3 vel, float damping, float dampingDt, float eydt, float dt,
                      Quaternion& newQuat, Vector3& newVel);

// Rotation and angular-velocity offsets that join the old frame pair onto the new one
// (4 floats per bone, n bones; the outputs hold n entries).
void calculateRotationsOffsets(const float* firstFrameRot, const float* secondFrameRot, const float* newFirstFrameRot,
                               const float* newSecondFrameRot, int32_t bonesCount, float dt, Quaternion* rotOffsets,
                               Vector3* rotVelocityOffsets);

// One spring step of every bone's rotation offset, then the offset applied to that bone of one
// rotation frame (4 floats per bone).
void doRotationFrameTransition(float dt, float rotDamping, float rotDampingDt, float rotEydt, int32_t bonesCount,
                               float* frameRotations, Quaternion* rotOffsets, Vector3* rotVelocityOffsets);

// Decays the offsets frame by frame and adds them to `frameCount` frames (the caller has
// checked that positions and rotations hold them).
struct TransitionOffsets {
    Vector3& positionOffset;
    Quaternion* rotationOffsets;
    Vector3& positionVelocityOffset;
    Vector3* rotationVelocityOffsets;
};
void calculateTransition(float positionHalflife, float rotationHalflife, float dt, int32_t bonesCount, float* positions,
                         float* rotations, int32_t frameCount, const TransitionOffsets& offsets);

} // namespace jobkernels::detail
