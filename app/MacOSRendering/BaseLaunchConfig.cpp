#include "MacOSRendering/BaseLaunchConfig.h"

#include <nlohmann/json.hpp>

namespace lumora::macosrendering {

nlohmann::json BaseLaunchConfig::toJSON() const {
    return {{"cameraIndex", cameraIndex}, {"backgroundAlpha", backgroundAlpha}};
}

}  // namespace lumora::macosrendering
