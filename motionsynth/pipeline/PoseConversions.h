// Body motion as callers exchange it (pose frames of one 61-joint skeleton,
// 30 frames per second) and as the body models read and write it (feature
// rows relative to a moving ground reference, the facing). Pure float32
// arithmetic: Y up, +Z forward, quaternions (w, x, y, z) with the Hamilton
// product, safely normalised wherever one is produced.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "motionsynth/runtime/ModelSession.h"

namespace lum::pipeline {

inline constexpr size_t kJoints = 61;
inline constexpr size_t kPositionFloats = 3 * kJoints;   // 183
inline constexpr size_t kRotationFloats = 4 * kJoints;   // 244
inline constexpr size_t kPoseFloats = kPositionFloats + kRotationFloats;  // 427, one PoseFrame
inline constexpr size_t kFeatureFloats = 558;            // one MotionFeatureRow
inline constexpr float kFrameRate = 30.0f;

// Parent of each joint (the root has -1); parents come before their children.
extern const std::array<int8_t, kJoints> kSkeletonParents;

struct Quat {
    float w = 1.0f, x = 0.0f, y = 0.0f, z = 0.0f;
};
struct Vec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

Quat multiply(const Quat& a, const Quat& b);
Quat conjugate(const Quat& q);
// Divides by |q| + 1e-8; a quaternion of squared length 0 becomes the identity.
Quat safeNormalize(const Quat& q);
Vec3 rotate(const Quat& q, const Vec3& v);
float dot(const Quat& a, const Quat& b);
// Yaw about Y of a facing quaternion.
float yawOf(const Quat& q);

inline Quat quatAt(const float* p) { return {p[0], p[1], p[2], p[3]}; }
inline void storeQuat(const Quat& q, float* p) {
    p[0] = q.w;
    p[1] = q.x;
    p[2] = q.y;
    p[3] = q.z;
}

struct PoseSplit {
    std::vector<float> positions;  // n x 183
    std::vector<float> rotations;  // n x 244
};

struct MotionFeatures {
    std::vector<float> ground, facing, groundVelocity, facingVelocity, rootOffset, rootOffsetVelocity;
    std::vector<float> rotationFeatures, angularVelocity;
};

// Frame i's ground point and facing of a features record.
std::array<float, 3> groundPointAt(const MotionFeatures& features, size_t i);
std::array<float, 4> facingAt(const MotionFeatures& features, size_t i);

PoseSplit splitPoseFrames(std::span<const float> frames, size_t n);
std::vector<float> forwardKinematics(size_t n, std::span<const float> rotations);
// n >= 1.
MotionFeatures computeMotionFeatures(std::span<const float> positions, std::span<const float> rotations,
                                     std::span<const float> worldRotations, size_t n);
TensorF packMotionFeatures(const MotionFeatures& features, size_t n);

// Split, forward kinematics, features and packing of n frames at once.
struct ConvertedFrames {
    PoseSplit split;
    MotionFeatures features;
    TensorF rows;  // [1, n, 558]
};
ConvertedFrames convertPoseFrames(std::span<const float> frames, size_t n);

struct DecodeOutputs {
    std::array<float, 3>* lastGround = nullptr;
    std::array<float, 4>* lastFacing = nullptr;
    std::vector<float>* allGround = nullptr;
    std::vector<float>* allFacing = nullptr;
};

// n raw rows into n pose frames, starting at startGround / startFacing; the
// joint offsets come from referencePositions (183 floats).
std::vector<float> decodeMotionFeatures(std::span<const float> rows, size_t n, std::span<const float> referencePositions,
                                        const std::array<float, 3>& startGround, const std::array<float, 4>& startFacing,
                                        const DecodeOutputs& outputs = {});

// (value - mean) / std and value * std + mean (fused), index modulo the table.
void standardize(std::span<float> values, std::span<const float> mean, std::span<const float> std);
void destandardize(std::span<float> values, std::span<const float> mean, std::span<const float> std);

}  // namespace lum::pipeline
