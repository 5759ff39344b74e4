/*
 * Converts the override map to and from one JSON object kept as bytes under a single defaults key.
 * Loading and saving both handle the map as a whole, and both turn a failure into a logged warning
 * instead of an exception: a failed load gives an empty map, a failed save leaves the earlier data
 * as it was.
 */
#include "RemoteConfig/UserDefaultsConfigOverrideStore.h"

#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

#include "FernhollowLogger/Logger.h"
#include "FernhollowLogger/UntrustedText.h"
#include "Foundation/JSONCoding.h"

namespace lumora::remoteconfig {

namespace {

const fernhollowlogger::Logger& logger() {
    static const fernhollowlogger::Logger log("RemoteConfig");
    return log;
}

}  // namespace

UserDefaultsConfigOverrideStore::UserDefaultsConfigOverrideStore(std::shared_ptr<platform::UserDefaults> defaults,
                                                                 std::string key)
    : defaults_(std::move(defaults)), key_(std::move(key)) {}

std::map<std::string, RawConfigValue> UserDefaultsConfigOverrideStore::load() const {
    std::optional<platform::DefaultsValue> stored = defaults_->object(key_);
    if (!stored) return {};
    const platform::DefaultsData* data = stored->get<platform::DefaultsData>();
    if (!data) {
        logger().warning([&] { return "dropping the stored overrides under \"" + key_ + "\": not a data value"; });
        return {};
    }
    try {
        nlohmann::json json = platform::parseJSON(*data);
        if (!json.is_object()) throw RawConfigValueFormatError("not a JSON object");
        std::map<std::string, RawConfigValue> overrides;
        // Decoding can throw partway through; the map is local to the try block, so entries
        // already added are discarded with it.
        for (auto& [name, member] : json.items()) overrides.emplace(name, member.get<RawConfigValue>());
        return overrides;
    } catch (const std::exception& error) {
        // One malformed member spoils the whole set: the overrides were written together.
        logger().warning([&] {
            return "dropping the stored overrides under \"" + key_ + "\": " + fernhollowlogger::untrusted(std::string(error.what()));
        });
        return {};
    }
}

void UserDefaultsConfigOverrideStore::save(const std::map<std::string, RawConfigValue>& overrides) {
    std::string text;
    try {
        // The explicit object makes an empty map dump as {}. A default-constructed json would dump
        // as null, which load() rejects.
        nlohmann::json json = nlohmann::json::object();
        for (const auto& [name, value] : overrides) json[name] = value;
        // dump() throws on text that is not valid UTF-8, so the whole text is built before the
        // defaults are touched.
        text = json.dump();
    } catch (const std::exception& error) {
        logger().warning([&] { return "the overrides were not stored: " + std::string(error.what()); });
        return;
    }
    defaults_->set(key_, platform::DefaultsData(text.begin(), text.end()));
}

}  // namespace lumora::remoteconfig
