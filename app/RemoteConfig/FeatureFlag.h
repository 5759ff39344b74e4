#pragma once

#include <memory>

#include "RemoteConfig/FeatureConfigKey.h"
#include "RemoteConfig/ObservableRemoteConfig.h"
#include "RemoteConfig/RemoteConfig.h"

namespace lumora::remoteconfig {

// A member bound to one flag key of the catalogue: `isEnabled()` resolves the
// flag at every call; `proxy` is its observable holder.
class FeatureFlag final {
public:
    explicit FeatureFlag(const FeatureConfigKey<EmptyValue>& member)
        : key(member), proxy(ObservableRemoteConfig<EmptyValue>::make(member)) {}
    FeatureFlag(const FeatureFlag&) = delete;
    FeatureFlag& operator=(const FeatureFlag&) = delete;

    bool isEnabled() const { return RemoteConfig::value(key).enabled; }

    const FeatureConfigKey<EmptyValue> key;
    const std::shared_ptr<ObservableRemoteConfig<EmptyValue>> proxy;
};

}  // namespace lumora::remoteconfig
