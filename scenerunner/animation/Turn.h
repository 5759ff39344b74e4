#pragma once

// Small turns of a pose frame's local rotations, for the figure's own life
// on top of whatever pose it stands in.

#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>

#include "scenerunner/rig/Rig.h"

namespace lumora::scenerunner::animation {

// A turn of that many degrees about a unit axis.
inline rig::Quat about(float axisX, float axisY, float axisZ, double degrees) {
    const double half = degrees * std::numbers::pi / 360;
    const auto s = static_cast<float>(std::sin(half));
    return {static_cast<float>(std::cos(half)), axisX * s, axisY * s, axisZ * s};
}

// The joint's local rotation turned by `delta`, in the parent's frame.
inline void turn(std::span<float> frame, std::size_t joint, const rig::Quat& d) {
    float* q = frame.data() + 3 * rig::jointCount + 4 * joint;
    const rig::Quat r{q[0], q[1], q[2], q[3]};
    q[0] = d.w * r.w - d.x * r.x - d.y * r.y - d.z * r.z;
    q[1] = d.w * r.x + d.x * r.w + d.y * r.z - d.z * r.y;
    q[2] = d.w * r.y - d.x * r.z + d.y * r.w + d.z * r.x;
    q[3] = d.w * r.z + d.x * r.y - d.y * r.x + d.z * r.w;
}

}  // namespace lumora::scenerunner::animation
