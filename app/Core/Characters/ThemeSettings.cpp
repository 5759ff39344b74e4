/*
 * Keeps two sets of theme keys, switched-on themes and shown banners, in memory and in user
 * defaults, and answers theme questions by matching them against the current roster. Both sets are
 * read from defaults once, at construction, and from then on only written. A change reaches the
 * member first, then defaults, then the observers, so a callback that queries this object sees the
 * new state. The roster is not cached: theme queries call the roster function again, so their
 * answers follow it without any refresh step.
 */
#include "Core/Characters/ThemeSettings.h"

#include <algorithm>
#include <utility>

#include "ConcurrencyKit/MainThread.h"
#include "Core/Analytics/SettingsAnalytics.h"
#include "Core/Characters/CharacterStore.h"
#include "FernhollowLogger/Logger.h"
#include "FernhollowLogger/UntrustedText.h"
#include "UserDefaults/UserDefaults.h"

namespace lumora::core {
namespace themesettings {
namespace {

// Built on first use, so logging does not depend on the initialisation order of statics elsewhere.
const fernhollowlogger::Logger& log() {
    static const fernhollowlogger::Logger logger("ThemeSettings");
    return logger;
}

}  // namespace
}  // namespace themesettings

ThemeSettings::ThemeSettings(Roster characters, std::shared_ptr<platform::UserDefaults> defaults,
                             analytics::Analytics analytics)
    : characters_(std::move(characters)), defaults_(std::move(defaults)), analytics_(std::move(analytics)) {
    concurrencykit::assertMainThread();
    enabledKeys_ = readSet(enabledKey);
    bannerShownKeys_ = readSet(bannerShownKey);
}

// The roster function holds only a raw pointer, so it relies on store_ to keep the store alive for
// as long as this object can call it. The delegated constructor moves the other arguments but not
// the store, which is still intact when the body takes it over.
ThemeSettings::ThemeSettings(std::shared_ptr<CharacterStore> store, std::shared_ptr<platform::UserDefaults> defaults,
                             analytics::Analytics analytics)
    : ThemeSettings([raw = store.get()] { return raw->characters(); }, std::move(defaults), std::move(analytics)) {
    concurrencykit::assertMainThread();
    store_ = std::move(store);
    // Every answer here may change with the roster.
    storeObservation_ = store_->addObserver([this] { observers_.notify(); });
}

ThemeSettings::~ThemeSettings() {
    // The store is shared and may outlive this object; its callback captures this and would
    // otherwise run on a destroyed object. Objects built from a plain roster function have no
    // store and skip this.
    if (store_ && storeObservation_) store_->removeObserver(*storeObservation_);
}

std::string ThemeSettings::themeKey(CharacterTheme::Kind kind, const std::string& characterId) {
    return std::string(toString(kind)) + "/" + characterId;
}

std::set<std::string> ThemeSettings::readSet(const char* key) const {
    const std::optional<platform::DefaultsValue> stored = defaults_->object(key);
    if (!stored) return {};
    const auto* array = stored->get<platform::DefaultsArray>();
    std::set<std::string> keys;
    // One element that is not text discards the whole entry: a stored list of "a" and 7 reads as
    // empty, not as {"a"}. Clearing the pointer sends that case through the same warning as an
    // entry that is no list at all.
    if (array) {
        for (const platform::DefaultsValue& element : *array) {
            const auto* text = element.get<std::string>();
            if (!text) {
                array = nullptr;
                break;
            }
            keys.insert(*text);
        }
    }
    if (!array) {
        themesettings::log().warning(
            [&] { return std::string("The stored entry ") + fernhollowlogger::untrusted(key) + " is not a list of texts; read as empty"; });
        return {};
    }
    return keys;
}

void ThemeSettings::writeSet(const char* key, const std::set<std::string>& keys) {
    platform::DefaultsArray array;
    for (const std::string& text : keys) array.emplace_back(text);
    defaults_->set(key, std::move(array));
}

void ThemeSettings::setEnabledKeys(std::set<std::string> keys) {
    const bool changed = keys != enabledKeys_;
    enabledKeys_ = std::move(keys);
    // Written even when nothing changed, while observers hear only of a real difference.
    writeSet(enabledKey, enabledKeys_);
    if (changed) observers_.notify();
}

void ThemeSettings::setBannerShownKeys(std::set<std::string> keys) {
    const bool changed = keys != bannerShownKeys_;
    bannerShownKeys_ = std::move(keys);
    writeSet(bannerShownKey, bannerShownKeys_);
    if (changed) observers_.notify();
}

// Returns a copy, because the roster vector is a local that dies with this call. If an id occurs
// twice, the first entry wins.
std::optional<AnimationCharacter> ThemeSettings::character(const std::string& id) const {
    const std::vector<AnimationCharacter> roster = characters_();
    const auto found = std::find_if(roster.begin(), roster.end(), [&](const auto& c) { return c.id == id; });
    if (found == roster.end()) return std::nullopt;
    return *found;
}

std::optional<CharacterTheme> ThemeSettings::theme(const std::string& characterId) const {
    const std::optional<AnimationCharacter> found = character(characterId);
    return found ? found->theme : std::nullopt;
}

// The switch belongs to the kind as well as the character. If "k1/a" is recorded and character "a"
// now carries a theme of kind k2, the lookup is for "k2/a" and finds nothing, so the new theme
// starts switched off.
std::optional<CharacterTheme> ThemeSettings::activeTheme(const std::string& characterId) const {
    std::optional<CharacterTheme> found = theme(characterId);
    if (!found || !enabledKeys_.contains(themeKey(found->kind, characterId))) return std::nullopt;
    return found;
}

void ThemeSettings::setThemeEnabled(bool enabled, const std::string& characterId) {
    const std::optional<CharacterTheme> found = theme(characterId);
    if (!found) return;
    const std::string key = themeKey(found->kind, characterId);
    const bool wasEnabled = enabledKeys_.contains(key);
    // Setting the current value again ends here: no write, no notification and no analytics event.
    if (wasEnabled == enabled) return;
    if (enabled) {
        enabledKeys_.insert(key);
    } else {
        enabledKeys_.erase(key);
    }
    writeSet(enabledKey, enabledKeys_);
    observers_.notify();
    const auto text = [](bool value) { return std::string(value ? "true" : "false"); };
    SettingsAnalyticsProvider(analytics_).track(
        SettingsAnalytics::SettingChange{AnalyticsSettingName::halloweenTheme, text(enabled), text(wasEnabled)});
}

bool ThemeSettings::isBannerShown(const std::string& characterId) const {
    const std::optional<CharacterTheme> found = theme(characterId);
    return found && bannerShownKeys_.contains(themeKey(found->kind, characterId));
}

void ThemeSettings::markBannerShown(const std::string& characterId) {
    const std::optional<CharacterTheme> found = theme(characterId);
    if (!found) return;
    bannerShownKeys_.insert(themeKey(found->kind, characterId));
    writeSet(bannerShownKey, bannerShownKeys_);
    observers_.notify();
}

// Clears the keys of characters outside the current roster too; the enabled set is untouched.
void ThemeSettings::resetBannerShown() { setBannerShownKeys({}); }

std::vector<std::string> ThemeSettings::themedCharacterIds() const {
    std::vector<std::string> ids;
    for (const AnimationCharacter& c : characters_()) {
        if (c.theme) ids.push_back(c.id);
    }
    return ids;
}

// Theme music wins only while the theme is switched on and names a track. An active theme without
// music falls through to the character's own media.
std::optional<std::string> ThemeSettings::musicURL(const std::string& characterId) const {
    if (const std::optional<CharacterTheme> active = activeTheme(characterId); active && active->music) {
        return active->music;
    }
    const std::optional<AnimationCharacter> found = character(characterId);
    if (!found || !found->media) return std::nullopt;
    return found->media->music;
}

// Looks at the themes the roster carries, not at the switches: an outfit counts as themed even
// while its theme is off. With an empty roster the answer is true for every outfit.
bool ThemeSettings::isThemeUnavailable(const std::string& outfitId) const {
    for (const AnimationCharacter& c : characters_()) {
        if (c.theme && c.theme->outfit.cloth == outfitId) return false;
    }
    return true;
}

}  // namespace lumora::core
