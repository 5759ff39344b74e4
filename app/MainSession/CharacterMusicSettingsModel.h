#pragma once

// The settings window's switch for the character's theme music: writes
// through to the conversation layer's preference and reports each real change
// as "setting_change" for "character_music". Main thread only.

#include <functional>
#include <memory>

#include "ConcurrencyKit/ChangeObservers.h"

namespace lumora::core {
class CharacterMusicPreference;
class SettingsAnalyticsProtocol;
}  // namespace lumora::core

namespace lumora::ui {

class CharacterMusicSettingsModel {
public:
    // Seeded from the preference's current value. Null analytics: the process-wide provider.
    explicit CharacterMusicSettingsModel(std::shared_ptr<core::CharacterMusicPreference> preference,
                                         std::shared_ptr<core::SettingsAnalyticsProtocol> analytics = nullptr);

    bool isEnabled() const noexcept { return isEnabled_; }
    // An equal value writes nothing, tells nobody and sends nothing.
    void setEnabled(bool enabled);

    const std::shared_ptr<core::CharacterMusicPreference>& preference() const noexcept { return preference_; }

    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) {
        return observers_.add(std::move(onChange));
    }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

private:
    bool isEnabled_;
    std::shared_ptr<core::CharacterMusicPreference> preference_;
    std::shared_ptr<core::SettingsAnalyticsProtocol> analytics_;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::ui
