#pragma once

#include <memory>

#include "RemoteConfig/FeatureConfigKey.h"
#include "RemoteConfig/ObservableRemoteConfig.h"
#include "RemoteConfig/RemoteConfig.h"

namespace lumora::remoteconfig {

// A member bound to one key of the catalogue. `value()` resolves the key at
// every call (no cache, no change notice); `proxy` is the observable holder of
// the same key for code that must follow changes. Copies share the holder.
template <class Value>
class FeatureConfig {
public:
    explicit FeatureConfig(const FeatureConfigKey<Value>& member)
        : key(member), proxy(ObservableRemoteConfig<Value>::make(member)) {}

    Value value() const { return RemoteConfig::value(key).value; }

    FeatureConfigKey<Value> key;
    std::shared_ptr<ObservableRemoteConfig<Value>> proxy;
};

}  // namespace lumora::remoteconfig
