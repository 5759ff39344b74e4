/*
 * Merges a map of remote values and a map of overrides into rows that hold both values of a key
 * and the one that wins. makeRows collects the keys of both maps, sorts them and passes each to
 * the constructor, which looks the key up in both maps and derives the other fields.
 */
#include "RemoteConfigUI/ConfigRow.h"

#include <algorithm>
#include <utility>

#include "CoreBase/UnicodeText.h"

namespace lumora::remoteconfigui {

namespace {

std::optional<RawConfigValue> lookUp(const ConfigRow::ValueMap& map, const std::string& key) {
    auto found = map.find(key);
    if (found == map.end()) return std::nullopt;
    return found->second;
}

}  // namespace

std::string_view toString(ConfigRowSource source) {
    switch (source) {
        case ConfigRowSource::remote: return "remote";
        case ConfigRowSource::local: return "local";
    }
    return "local";
}

std::optional<ConfigRowSource> configRowSourceFromString(std::string_view text) {
    if (text == "remote") return ConfigRowSource::remote;
    if (text == "local") return ConfigRowSource::local;
    return std::nullopt;
}

// Members initialise in declaration order, so `id` copies the parameter before `key` moves from
// it.
ConfigRow::ConfigRow(std::string key, const ValueMap& remoteValues, const ValueMap& overrides)
    : id(key), key(std::move(key)) {
    // The parameter has been moved from by now, so the lookups must use the member.
    remote = lookUp(remoteValues, this->key);
    overrideValue = lookUp(overrides, this->key);
    resolved = overrideValue ? overrideValue : remote;
    // With the key in neither map, `enabled` stays empty rather than false.
    if (resolved) enabled = resolved->enabled;
    isOverridden = overrideValue.has_value();
    // A key in both maps is `remote` and overridden at the same time.
    source = remote ? ConfigRowSource::remote : ConfigRowSource::local;
}

std::vector<ConfigRow> ConfigRow::makeRows(const ValueMap& remote, const ValueMap& overrides) {
    // Both maps are keyed by exact text, so merging their keys gives each key once.
    std::vector<std::pair<std::string, std::string>> keys;  // (order key, key)
    keys.reserve(remote.size() + overrides.size());
    for (const auto& entry : remote) keys.emplace_back(core::canonicalOrderKey(entry.first), entry.first);
    for (const auto& entry : overrides) {
        if (!remote.contains(entry.first)) keys.emplace_back(core::canonicalOrderKey(entry.first), entry.first);
    }
    // Keys that differ only in their normalisation tie on the order key; their
    // bytes keep the order stable.
    std::sort(keys.begin(), keys.end());

    std::vector<ConfigRow> rows;
    rows.reserve(keys.size());
    for (auto& [orderKey, key] : keys) rows.emplace_back(std::move(key), remote, overrides);
    return rows;
}

}  // namespace lumora::remoteconfigui
