#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RemoteConfig/RawConfigValue.h"

namespace lumora::remoteconfigui {

using remoteconfig::RawConfigValue;

// Whether the remote snapshot knows a key.
enum class ConfigRowSource {
    remote,  // present in the remote snapshot
    local,   // known only through a local override
};

// "remote" or "local".
std::string_view toString(ConfigRowSource source);
// Exactly "remote" or "local" (case-sensitive); nothing for any other text.
std::optional<ConfigRowSource> configRowSourceFromString(std::string_view text);

// One key of the developer screens: its remote value, its local override and
// the value that wins. Not comparable on purpose: rows are rebuilt whole on
// every reload and identified by `id`.
struct ConfigRow {
    std::string id;  // always equal to `key`
    std::string key;
    std::optional<RawConfigValue> remote;
    std::optional<RawConfigValue> overrideValue;
    // The override taken whole when there is one (its missing variant or
    // payload is not filled in from the remote value), else the remote value.
    std::optional<RawConfigValue> resolved;
    std::optional<bool> enabled;  // the switch of `resolved`
    bool isOverridden = false;
    // Describes the remote snapshot, not the winning value.
    ConfigRowSource source = ConfigRowSource::local;

    using ValueMap = std::map<std::string, RawConfigValue>;

    ConfigRow(std::string key, const ValueMap& remote, const ValueMap& overrides);

    // One row per key of either map, ordered by the code points of the
    // canonically normalised keys (case-sensitive, no locale rules).
    static std::vector<ConfigRow> makeRows(const ValueMap& remote, const ValueMap& overrides);
};

}  // namespace lumora::remoteconfigui
