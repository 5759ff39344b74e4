// The body denoiser's steering inputs for one rollout: walk toward a target
// point and turn toward a target heading, with hysteresis on both gates so
// the character neither stutters nor wobbles around the thresholds.
#pragma once

#include <array>

namespace lum::pipeline {

struct SteeringGates {
    bool moving = false;
    bool turning = false;
};

struct SteeringCommands {
    std::array<float, 2> rootXz{};   // "cmd_root_xz": lateral, forward
    float rootYaw = 0.0f;            // "cmd_root_yaw"
    std::array<float, 2> strength{};  // "cmd_strength": walking gate, turning gate
};

// `groundPoint` is (x, y, z), `facing` a quaternion (w, x, y, z); `gates`
// holds the previous rollout's gates and receives the new ones. A target
// that is not a finite number opens neither gate.
SteeringCommands steeringCommands(float targetX, float targetZ, float targetYaw, const std::array<float, 3>& groundPoint,
                                  const std::array<float, 4>& facing, SteeringGates& gates);

}  // namespace lum::pipeline
