#pragma once

// How the renderer is to set up a character scene when it loads. Any record
// that can write itself as JSON is a launch configuration; `encoded()` gives
// the text that travels inside the load command.

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace lumora::renderingcontracts {

class LaunchConfig {
public:
    virtual ~LaunchConfig() = default;

    // The configuration's own JSON object, its members in the order the
    // renderer expects them. Throws platform::JSONEncodingError (or anything
    // else the record refuses to encode).
    virtual nlohmann::ordered_json toJSON() const = 0;

    // Compact JSON text as the platform encoder writes it; the encoder's error
    // propagates unchanged (a non-finite float has no JSON form).
    std::string encoded() const;
};

}  // namespace lumora::renderingcontracts
