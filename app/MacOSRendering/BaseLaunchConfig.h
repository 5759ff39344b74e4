#pragma once

// The launch configuration of the preview scene: {"cameraIndex", "backgroundAlpha"}.

#include <cstdint>

#include "RenderingContracts/LaunchConfig.h"

namespace lumora::macosrendering {

struct BaseLaunchConfig final : renderingcontracts::LaunchConfig {
    std::int64_t cameraIndex = 0;
    float backgroundAlpha = 0;

    BaseLaunchConfig(std::int64_t camera, float alpha) : cameraIndex(camera), backgroundAlpha(alpha) {}
    nlohmann::ordered_json toJSON() const override;
};

}  // namespace lumora::macosrendering
