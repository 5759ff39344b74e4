/*
 * Turns a launch record's own JSON object into text through the shared platform encoder.
 */
#include "RenderingContracts/LaunchConfig.h"

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"

namespace lumora::renderingcontracts {

std::string LaunchConfig::encoded() const {
    return platform::encodeJSONText(toJSON());
}

}  // namespace lumora::renderingcontracts
