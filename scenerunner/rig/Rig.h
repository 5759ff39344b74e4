#pragma once

// The figure's skeleton: 61 joints by the motion library's parent table, our
// own rest pose, and the forward kinematics that turn a pose frame (local
// offsets and rotations) into joint positions in the world. Qt-free.

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace lumora::scenerunner::rig {

inline constexpr std::size_t jointCount = 61;
inline constexpr std::size_t poseFloats = 427;  // 61 positions, then 61 quaternions (w, x, y, z)
inline constexpr std::size_t faceFloats = 52;
inline constexpr double frameRate = 30;

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

// A rotation, unit length.
struct Quat {
    float w = 1, x = 0, y = 0, z = 0;
};

Quat multiply(const Quat& a, const Quat& b);
Vec3 rotate(const Quat& q, const Vec3& v);

// Joints the view names.
enum Joint : std::size_t {
    hips = 0,
    chest = 5,
    neck = 6,
    head = 7,
    headTop = 8,
    leftHand = 12,
    rightHand = 34,
};

// Face channels the view reads, at their places among the 52 (Names.h).
enum FaceChannel : std::size_t {
    blinkLeft = 0,
    blinkRight = 7,
    jawOpen = 17,
    mouthWide = 29,  // mouthStretchLeft
    browUp = 43,     // browInnerUp
};

struct Pose {
    std::array<Vec3, jointCount> joints;  // world positions, Y up, +Z forward
    // World rotations; the rest pose's are all the identity, so each is also
    // how far that joint turned from rest. With `joints`, the joint's world
    // transform (what a skin follows).
    std::array<Quat, jointCount> rotations{};
    std::array<float, faceFloats> face{};
    Vec3 facing{0, 0, 1};  // where the head's front points, a unit vector
};

const std::array<int, jointCount>& parents();
// A standing figure, hips 0.95 above the ground: one pose frame.
const std::vector<float>& restFrame();
// Frames with a non-finite value, or of the wrong size, give the rest pose.
Pose solve(std::span<const float> frame, std::span<const float> face);
// Blend of two pose frames (positions linear, rotations normalised linear on
// the shorter arc), t in [0, 1].
std::vector<float> blendFrames(std::span<const float> a, std::span<const float> b, float t);

}  // namespace lumora::scenerunner::rig
