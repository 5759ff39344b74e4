#pragma once

#include <map>
#include <memory>
#include <string>

#include "RemoteConfig/ConfigOverrideStore.h"
#include "UserDefaults/UserDefaults.h"

namespace lumora::remoteconfig {

// Keeps the manual overrides in the user defaults as one data value: the UTF-8
// text of a compact JSON object from key name to raw value (the JSON form of
// RawConfigValue). Stored data that cannot be read loads as no overrides and
// is replaced by the next save.
class UserDefaultsConfigOverrideStore final : public ConfigOverrideStore {
public:
    static constexpr const char* defaultKey = "remoteConfig.overrides";

    explicit UserDefaultsConfigOverrideStore(std::shared_ptr<platform::UserDefaults> defaults,
                                             std::string key = defaultKey);

    const std::string& key() const noexcept { return key_; }

    std::map<std::string, RawConfigValue> load() const override;
    // The empty map is stored as an empty object; the key is never removed.
    void save(const std::map<std::string, RawConfigValue>& overrides) override;

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::string key_;
};

}  // namespace lumora::remoteconfig
