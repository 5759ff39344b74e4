#pragma once

// Per character and theme kind: whether the user switched the seasonal theme
// on, and whether its banner has been shown. Both sets persist in user
// defaults under theme keys "<kind>/<character id>" and are never pruned, so a
// character that returns with a theme of the same kind finds its switch again.
// Answers which theme a character has, whether it is in force, which music
// plays, and whether an outfit belongs to a theme. Main thread only; observers
// are told when either set or the roster changes.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Analytics/Analytics.h"
#include "ConcurrencyKit/ChangeObservers.h"
#include "CoreBase/AnimationCharacter.h"
#include "CoreBase/CharacterTheme.h"

namespace lumora::platform {
class UserDefaults;
}

namespace lumora::core {

class CharacterStore;

class ThemeSettings {
public:
    static constexpr const char* enabledKey = "lumora.theme.enabled";
    static constexpr const char* bannerShownKey = "lumora.theme.bannerShown";

    using Roster = std::function<std::vector<AnimationCharacter>()>;

    // Entries that are absent, or not lists of texts, read as empty sets
    // (the latter logged).
    ThemeSettings(Roster characters, std::shared_ptr<platform::UserDefaults> defaults,
                  analytics::Analytics analytics = analytics::Analytics());
    // Over the store's roster; roster changes are relayed to this object's observers.
    ThemeSettings(std::shared_ptr<CharacterStore> store, std::shared_ptr<platform::UserDefaults> defaults,
                  analytics::Analytics analytics = analytics::Analytics());
    ~ThemeSettings();
    ThemeSettings(const ThemeSettings&) = delete;
    ThemeSettings& operator=(const ThemeSettings&) = delete;

    static std::string themeKey(CharacterTheme::Kind kind, const std::string& characterId);

    const std::set<std::string>& enabledKeys() const noexcept { return enabledKeys_; }
    void setEnabledKeys(std::set<std::string> keys);
    const std::set<std::string>& bannerShownKeys() const noexcept { return bannerShownKeys_; }
    void setBannerShownKeys(std::set<std::string> keys);

    std::optional<CharacterTheme> theme(const std::string& characterId) const;
    std::optional<CharacterTheme> activeTheme(const std::string& characterId) const;
    bool isThemeEnabled(const std::string& characterId) const { return activeTheme(characterId).has_value(); }
    // Characters without a theme are left alone; a change sends "setting_change".
    void setThemeEnabled(bool enabled, const std::string& characterId);
    bool isBannerShown(const std::string& characterId) const;
    // Observers are told every time, also when the key was recorded before.
    void markBannerShown(const std::string& characterId);
    void resetBannerShown();
    std::vector<std::string> themedCharacterIds() const;
    std::optional<std::string> musicURL(const std::string& characterId) const;
    bool isThemeUnavailable(const std::string& outfitId) const;

    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) {
        return observers_.add(std::move(onChange));
    }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

private:
    std::optional<AnimationCharacter> character(const std::string& id) const;
    std::set<std::string> readSet(const char* key) const;
    void writeSet(const char* key, const std::set<std::string>& keys);

    std::set<std::string> enabledKeys_;
    std::set<std::string> bannerShownKeys_;
    Roster characters_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    analytics::Analytics analytics_;
    std::shared_ptr<CharacterStore> store_;
    std::optional<concurrencykit::ChangeObservers::Token> storeObservation_;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::core
