#pragma once

#include <optional>
#include <string>

#include "RemoteConfig/ConfigValueSource.h"

namespace lumora::remoteconfig {

// The resolved, typed value of a key handed to callers.
template <class Value>
struct FeatureConfigValue {
    Value value;                         // the decoded payload, or the key's default value
    bool enabled = false;                // the switch
    std::optional<std::string> variant;  // absent when the key has no raw value
    ConfigValueSource source = ConfigValueSource::defaultValue;

    bool operator==(const FeatureConfigValue&) const = default;
};

}  // namespace lumora::remoteconfig
