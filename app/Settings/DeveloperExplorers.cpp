#include "Settings/DeveloperExplorers.h"

#include "Core/Common/UnicodeText.h"
#include "Core/Config/AppConfigOverrideStore.h"
#include "Foundation/URLComponents.h"
#include "Foundation/Whitespace.h"
#include "UserDefaults/DefaultsFileFormat.h"

namespace lumora::settings {

AppConfigOverrideExplorer::AppConfigOverrideExplorer(std::shared_ptr<core::AppConfigOverrideStore> store)
    : store_(std::move(store)) {}

std::vector<AppConfigOverrideRow> AppConfigOverrideExplorer::rows() const {
    std::vector<AppConfigOverrideRow> rows;
    for (std::string& key : core::AppConfigOverrideStore::overridableKeys(store_->info())) {
        AppConfigOverrideRow row{.key = key, .value = store_->override(key), .isOverridden = store_->hasOverride(key)};
        rows.push_back(std::move(row));
    }
    return rows;
}

bool AppConfigOverrideExplorer::hasOverrides() const { return store_->hasOverrides(); }

AppConfigOverrideExplorer::Commit AppConfigOverrideExplorer::commit(const AppConfigOverrideRow& row,
                                                                    const std::string& text) {
    if (text == row.value) return Commit::unchanged;
    if (row.key == "API_URL") {
        const std::string trimmed(platform::trimmedWhitespace(text));
        const auto url = platform::URLComponents::parse(trimmed);
        if (!url || !url->scheme()) return Commit::rejected;
        store_->setOverride(trimmed, row.key);
        return Commit::stored;
    }
    store_->setOverride(text, row.key);
    return Commit::stored;
}

void AppConfigOverrideExplorer::reset(std::string_view key) { store_->removeOverride(key); }

void AppConfigOverrideExplorer::resetAll() { store_->removeAllOverrides(); }

UserDefaultsExplorer::UserDefaultsExplorer(std::shared_ptr<platform::UserDefaults> defaults)
    : defaults_(defaults ? std::move(defaults) : platform::standardUserDefaults()) {}

void UserDefaultsExplorer::reload() { values_ = defaults_->dictionaryRepresentation(); }

void UserDefaultsExplorer::reset(std::string_view key) {
    defaults_->remove(key);
    reload();
}

std::vector<std::string> UserDefaultsExplorer::filteredKeys() const {
    // The map's order is plain byte order already.
    std::vector<std::string> keys;
    for (const auto& entry : values_) {
        if (core::localizedCaseInsensitiveContains(entry.first, search_)) keys.push_back(entry.first);
    }
    return keys;
}

std::string UserDefaultsExplorer::description(std::string_view key) const {
    const auto found = values_.find(key);
    return found == values_.end() ? std::string() : platform::encodeDefaultsValue(found->second);
}

}  // namespace lumora::settings
