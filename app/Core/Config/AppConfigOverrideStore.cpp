/*
 * Holds the developer overrides for editing: loads them from user defaults into memory and writes
 * the whole dictionary back as JSON, under the entry that AppConfig's lookups decode. Nothing here
 * checks the kind of build; that happens in overrideValue, so edits affect those lookups only in a
 * development build.
 */
#include "Core/Config/AppConfigOverrideStore.h"

#include <algorithm>

#include <nlohmann/json.hpp>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "ConcurrencyKit/MainThread.h"
#include "UserDefaults/UserDefaults.h"

namespace lumora::core {
namespace {

// Digits and underscores have no case and pass. The root locale keeps the answer independent of
// the user's language.
bool isUpperCaseText(const std::string& key) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(key);
    icu::UnicodeString upper = text;
    upper.toUpper(icu::Locale::getRoot());
    return upper == text;
}

}  // namespace

AppConfigOverrides loadOverrides(const platform::UserDefaults& defaults) {
    return decodeStoredAppConfigOverrides(defaults).value_or(AppConfigOverrides{});
}

void saveOverrides(const AppConfigOverrides& overrides, platform::UserDefaults& defaults) {
    std::string encoded;
    try {
        encoded = nlohmann::json(overrides).dump();
    } catch (const nlohmann::json::exception&) {
        // dump() throws on text that is not valid UTF-8. The whole entry is then dropped, so the
        // next load starts without overrides.
        defaults.remove(appConfigOverridesDefaultsKey);
        return;
    }
    defaults.set(appConfigOverridesDefaultsKey, platform::DefaultsData(encoded.begin(), encoded.end()));
}

// overrides_ has to be initialised before defaults_, because the move leaves the parameter null;
// members follow their declaration order, not this list.
AppConfigOverrideStore::AppConfigOverrideStore(std::shared_ptr<platform::UserDefaults> defaults, InfoPlist info)
    : overrides_(loadOverrides(*defaults)), defaults_(std::move(defaults)), info_(std::move(info)) {
    concurrencykit::assertMainThread();
}

void AppConfigOverrideStore::setOverrides(AppConfigOverrides overrides) {
    if (overrides == overrides_) return;
    overrides_ = std::move(overrides);
    observers_.notify();
}

bool AppConfigOverrideStore::hasOverride(std::string_view key) const { return overrides_.find(key) != overrides_.end(); }

// An override with empty text still counts: hasOverride is true and this returns "", not the
// InfoPlist's value.
std::string AppConfigOverrideStore::override(std::string_view key) const {
    if (const auto found = overrides_.find(key); found != overrides_.end()) return found->second;
    return info_.string(key).value_or("");
}

// The value comes before the key; two string literals would compile in either order.
void AppConfigOverrideStore::setOverride(std::string value, std::string_view key) {
    overrides_.insert_or_assign(std::string(key), std::move(value));
    saveOverrides(overrides_, *defaults_);
    observers_.notify();
}

// Saves and notifies even when the key had no override.
void AppConfigOverrideStore::removeOverride(std::string_view key) {
    if (const auto found = overrides_.find(key); found != overrides_.end()) overrides_.erase(found);
    saveOverrides(overrides_, *defaults_);
    observers_.notify();
}

void AppConfigOverrideStore::removeAllOverrides() {
    const bool changed = !overrides_.empty();
    overrides_.clear();
    // An empty map is stored as "{}" and reads back as no overrides.
    saveOverrides(overrides_, *defaults_);
    if (changed) observers_.notify();
}

std::vector<std::string> AppConfigOverrideStore::overridableKeys(const InfoPlist& info) {
    std::vector<std::string> keys;
    for (std::string& key : info.stringKeys()) {
        // "API_URL" qualifies, while "CFBundleVersion" has no underscore. "ENV_ID" is left out
        // because the build flag ignores overrides.
        if (key == "ENV_ID" || key.find('_') == std::string::npos || !isUpperCaseText(key)) continue;
        keys.push_back(std::move(key));
    }
    // stringKeys() is in byte order already, which is code-point order for UTF-8.
    std::sort(keys.begin(), keys.end());
    return keys;
}

}  // namespace lumora::core
