/*
 * Splits configuration key names into word parts to decide which values get masked, turns a
 * store's overridable keys into rows and writes edits back, and lists saved defaults from a loaded
 * copy. Rows are copies too: a commit compares the typed text with the row it is handed, not with
 * the store, so rows must be read again after a change. The defaults half filters and describes
 * its own copy, which stays empty until the first reload.
 */
#include "Settings/DeveloperExplorers.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "CoreBase/UnicodeText.h"
#include "Core/Config/AppConfigOverrideStore.h"
#include "Foundation/ASCII.h"
#include "Foundation/URLComponents.h"
#include "Foundation/Whitespace.h"
#include "UserDefaults/DefaultsFileFormat.h"

namespace lumora::settings {

namespace {

enum class WordKind { secret, place };

// Word parts that name a secret, and those that name where something lives
// (an address of a token endpoint is no secret).
constexpr std::pair<std::string_view, WordKind> configKeyWords[] = {
    {"SECRET", WordKind::secret},      {"TOKEN", WordKind::secret},      {"PASSWORD", WordKind::secret},
    {"PASSWD", WordKind::secret},      {"KEY", WordKind::secret},        {"APIKEY", WordKind::secret},
    {"CREDENTIAL", WordKind::secret},  {"CREDENTIALS", WordKind::secret}, {"DSN", WordKind::secret},
    {"URL", WordKind::place},          {"URI", WordKind::place},         {"HOST", WordKind::place},
    {"ENDPOINT", WordKind::place},
};

}  // namespace

bool isSecretConfigKey(std::string_view key) {
    std::optional<WordKind> decided;
    std::size_t start = 0;
    // The bound includes the size itself, so an empty key or a trailing separator yields one last
    // empty part, which matches nothing. For "AUTH_TOKEN" (10 characters) the parts are 0 to 4 and
    // 5 to 10; start then becomes 11 and the loop ends.
    while (start <= key.size()) {
        const std::size_t end = std::min(key.find_first_of("_-. ", start), key.size());
        const std::string_view part = key.substr(start, end - start);
        for (const auto& [word, kind] : configKeyWords) {
            // Whole parts are compared, so "MONKEY" does not match "KEY", and "APIKEY" needs its
            // own entry. A later match overwrites an earlier one.
            if (platform::equalsIgnoringASCIICase(part, word)) decided = kind;
        }
        start = end + 1;
    }
    // An empty optional is unequal to any kind, so a key without a listed word is not masked.
    return decided == WordKind::secret;
}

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
    // Return in an untouched field must not turn the current value into an override. The text is
    // compared as typed, before any trimming.
    if (text == row.value) return Commit::unchanged;
    if (row.key == "API_URL") {
        const std::string trimmed(platform::trimmedWhitespace(text));
        const auto url = platform::URLComponents::parse(trimmed);
        // Parsing alone is not enough: text such as "example.com/v1" has no scheme and is
        // rejected.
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
    // The whole copy is replaced, so changes made elsewhere since the last load show up as well.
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
