/*
 * Writes the scene settings as ordered JSON, so cameraIndex comes before backgroundAlpha in the
 * text.
 */
#include "MacOSRendering/BaseLaunchConfig.h"

#include <nlohmann/json.hpp>

namespace lumora::macosrendering {

nlohmann::ordered_json BaseLaunchConfig::toJSON() const {
    return {{"cameraIndex", cameraIndex}, {"backgroundAlpha", backgroundAlpha}};
}

}  // namespace lumora::macosrendering
