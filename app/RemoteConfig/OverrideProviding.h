#pragma once

#include <map>
#include <optional>
#include <string>

#include "RemoteConfig/ConfigValueSource.h"
#include "RemoteConfig/RawConfigValue.h"
#include "RemoteConfig/RemoteConfigProviding.h"

namespace lumora::remoteconfig {

// One entry of the override layer: `manual` for a developer override,
// `frozen` for a pinned remote value (no other source is ever stored).
struct OverriddenConfigValue {
    RawConfigValue value;
    ConfigValueSource source = ConfigValueSource::manual;

    bool operator==(const OverriddenConfigValue&) const = default;
};

// The local override layer in front of the remote source. As a source,
// `value` gives the raw value of an entry of either kind.
class OverrideProviding : public RemoteConfigProviding {
public:
    // The entry for `name`, with its source.
    virtual std::optional<OverriddenConfigValue> override(const std::string& name) const = 0;
    // Stores a manual override, replacing any entry for `name`.
    virtual void setOverride(const RawConfigValue& value, const std::string& name) = 0;
    // Stores a frozen entry, only when `name` has no entry at all.
    virtual void freeze(const RawConfigValue& value, const std::string& name) = 0;
    // Removes the entry for `name`, if any.
    virtual void removeOverride(const std::string& name) = 0;
    // Removes every entry, manual and frozen.
    virtual void removeAllOverrides() = 0;
    // The raw values of the manual entries only.
    virtual std::map<std::string, RawConfigValue> manualOverrides() const = 0;
};

}  // namespace lumora::remoteconfig
