#pragma once

// What the developer pane's two explorers decide, apart from their views:
// the build-configuration override rows and the rule that stores a typed
// value, and the saved user-defaults values with their key filter and reset.
// Main thread only.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "UserDefaults/UserDefaults.h"

namespace lumora::core {
class AppConfigOverrideStore;
}

namespace lumora::settings {

// One listed build-configuration key as the page shows it.
struct AppConfigOverrideRow {
    std::string key;
    // The effective value when the row was made.
    std::string value;
    bool isOverridden = false;

    bool operator==(const AppConfigOverrideRow&) const = default;
};

// Whether a build-configuration key names a secret (a client secret, a token,
// a password, a key, a DSN with its embedded key), so the page masks its
// value until the developer asks to see it. Judged by the key's word parts
// (split at "_", "-", "." and spaces, letter case ignored): the last part
// found in the table decides, so "GOOGLE_TOKEN_URL" names a place, not a token.
bool isSecretConfigKey(std::string_view key);

// What a masked value shows: the same dots for every value, so not even its
// length is told.
inline constexpr std::string_view maskedConfigValue =
    "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2";  // eight U+2022

class AppConfigOverrideExplorer {
public:
    explicit AppConfigOverrideExplorer(std::shared_ptr<core::AppConfigOverrideStore> store);

    // One row per overridable key of the store's build configuration, in key order.
    std::vector<AppConfigOverrideRow> rows() const;
    bool hasOverrides() const;

    enum class Commit {
        // The text was the row's value: nothing stored.
        unchanged,
        // Stored as an override; the store has told its observers.
        stored,
        // Not a valid value for the key: nothing stored, the field goes back to the value.
        rejected,
    };
    // Return in the row's field. "API_URL" is trimmed and must be a URL with
    // a scheme; every other key stores the text as typed, empty included.
    Commit commit(const AppConfigOverrideRow& row, const std::string& text);
    void reset(std::string_view key);
    // Also clears overrides of keys no longer listed.
    void resetAll();

    const std::shared_ptr<core::AppConfigOverrideStore>& store() const noexcept { return store_; }

private:
    std::shared_ptr<core::AppConfigOverrideStore> store_;
};

// The application's saved values, as last loaded, with the developer's filter.
class UserDefaultsExplorer {
public:
    // None: the standard store (the "lumora" domain file).
    explicit UserDefaultsExplorer(std::shared_ptr<platform::UserDefaults> defaults = {});

    const std::string& search() const noexcept { return search_; }
    // Used as typed, never trimmed.
    void setSearch(std::string search) { search_ = std::move(search); }
    const platform::DefaultsDictionary& values() const noexcept { return values_; }

    // Loads every saved value again.
    void reload();
    // Removes the key from the store (nothing when it is gone already), then reloads.
    void reset(std::string_view key);

    // The loaded keys containing `search` with letter case ignored (keys only,
    // never values), in plain byte order.
    std::vector<std::string> filteredKeys() const;
    // The stored value's text as the defaults file writes it; empty when the key has no value.
    std::string description(std::string_view key) const;

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::string search_;
    platform::DefaultsDictionary values_;
};

}  // namespace lumora::settings
