/*
 * Turns the offset and heading error between body and target into clamped root commands. The
 * offset is rotated into the target heading's frame, its length and the wrapped yaw error update
 * the caller's gates, and a closed gate leaves its command at zero.
 */
#include "motionsynth/pipeline/Steering.h"

#include <algorithm>
#include <cmath>

namespace lum::pipeline {

SteeringCommands steeringCommands(float targetX, float targetZ, float targetYaw, const std::array<float, 3>& groundPoint,
                                  const std::array<float, 4>& facing, SteeringGates& gates) {
    const float dx = groundPoint[0] - targetX;
    const float dz = groundPoint[2] - targetZ;
    const auto [w, x, y, z] = facing;
    const float yaw = std::atan2(2.0f * (w * y + z * x), 1.0f - 2.0f * (x * x + y * y));
    const float a = std::atan2(std::sin(yaw - targetYaw), std::cos(yaw - targetYaw));
    // Negating a gives target minus current yaw, still wrapped: yaw 3.0 and target -3.0 yield
    // about 0.283.
    const float error = std::atan2(-std::sin(a), std::cos(a));
    const float c = std::cos(targetYaw), s = std::sin(targetYaw);
    const float rx = c * dx - s * dz;
    const float rz = s * dx + c * dz;
    const float distance = std::sqrt(rx * rx + rz * rz);
    const float d = std::max(distance, 0.000001f);

    // NaN compares false: an unusable target opens no gate.
    gates.moving = gates.moving ? distance > 0.595f : distance > 0.7f;
    // An error of 0.3 keeps a turn going but does not start one.
    gates.turning = gates.turning ? std::fabs(error) > 0.2617994f : std::fabs(error) > 0.43633232f;

    SteeringCommands commands;
    if (gates.turning) commands.rootYaw = std::clamp(error / 2.4f / 0.3237f, -0.7f, 0.7f);
    if (gates.moving) {
        const float reach = distance / 2.4f;
        // The negative divisors flip the target-to-body offset, so the command points at the
        // target.
        commands.rootXz[0] = std::clamp(rx / d * reach / -0.0833f, -1.5f, 1.5f);
        commands.rootXz[1] = std::clamp(rz / d * reach / -0.1544f, -1.5f, 1.5f);
    }
    commands.strength = {gates.moving ? 1.0f : 0.0f, gates.turning ? 1.0f : 0.0f};
    return commands;
}

}  // namespace lum::pipeline
