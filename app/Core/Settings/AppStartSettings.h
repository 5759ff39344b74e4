#pragma once

// What the application shows at start: the last character or the character
// selection. The user's own choice persists in user defaults; without one the
// remote configuration decides, and without that the last character is shown.
// Main thread only. Observers are told when the stored choice really changes.

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "Analytics/RawText.h"
#include "ConcurrencyKit/ChangeObservers.h"
#include "RemoteConfig/FeatureConfigKey.h"

namespace lumora::platform {
class UserDefaults;
}

namespace lumora::core {

class AppStartSettings {
public:
    enum class Mode {
        lastCharacter,
        characterSelection,
    };
    static constexpr std::array<Mode, 2> allModes{Mode::lastCharacter, Mode::characterSelection};

    // Reads the stored choice: only the exact raw text of a mode counts.
    // `defaults` is required.
    explicit AppStartSettings(std::shared_ptr<platform::UserDefaults> defaults);

    const std::shared_ptr<platform::UserDefaults>& defaults() const noexcept { return defaults_; }
    // The user's own choice; absent when the user never chose.
    const std::optional<Mode>& stored() const noexcept { return stored_; }

    // The stored choice, else the remote "app-start-mode", else lastCharacter.
    // Without a stored choice this resolves the remote key, so RemoteConfig
    // must be configured.
    Mode mode() const;
    // Stores `mode` (the entry is always written) and tracks a "setting_change"
    // when the mode in effect changes.
    void setMode(Mode mode);

    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) { return observers_.add(std::move(onChange)); }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::optional<Mode> stored_;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::core

namespace lumora::analytics {
template <>
struct RawTextTable<core::AppStartSettings::Mode> {
    using M = core::AppStartSettings::Mode;
    static constexpr RawTextCase<M> cases[] = {
        {M::lastCharacter, "last_character"},
        {M::characterSelection, "character_selection"},
    };
};
}  // namespace lumora::analytics

namespace lumora::core {

// The raw text, which is also how remote configuration delivers a mode.
void to_json(nlohmann::json& json, AppStartSettings::Mode mode);
void from_json(const nlohmann::json& json, AppStartSettings::Mode& mode);

}  // namespace lumora::core

// Declared beside its value type: RemoteConfig cannot depend on Core.
namespace lumora::remoteconfig::RemoteConfig {

// Read by AppStartSettings while the user has not chosen a start mode. Off, no value.
inline const FeatureConfigKey<std::optional<core::AppStartSettings::Mode>> appStartMode{"app-start-mode"};

}  // namespace lumora::remoteconfig::RemoteConfig
