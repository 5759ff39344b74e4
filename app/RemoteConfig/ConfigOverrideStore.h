#pragma once

#include <map>
#include <string>

#include "RemoteConfig/RawConfigValue.h"

namespace lumora::remoteconfig {

// Where the manual overrides persist. Neither member reports an error.
class ConfigOverrideStore {
public:
    virtual ~ConfigOverrideStore() = default;

    virtual std::map<std::string, RawConfigValue> load() const = 0;
    virtual void save(const std::map<std::string, RawConfigValue>& overrides) = 0;
};

}  // namespace lumora::remoteconfig
