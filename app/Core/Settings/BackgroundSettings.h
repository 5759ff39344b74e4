#pragma once

// Whether the character is shown on a solid background. The preference
// persists in user defaults; the window layer adds a transient flag while the
// current view mode hides the background. Main thread only. Observers are told
// of every real change of either flag.

#include <functional>
#include <memory>
#include <string_view>

#include "ConcurrencyKit/ChangeObservers.h"

namespace lumora::platform {
class UserDefaults;
}

namespace lumora::core {

class BackgroundSettings {
public:
    struct Key {
        Key() = delete;
        static constexpr std::string_view useSolidBackground = "lumora.background.useSolid";
    };

    // Reads the stored preference; an absent entry, or one that is not a
    // boolean, gives true. `defaults` is required.
    explicit BackgroundSettings(std::shared_ptr<platform::UserDefaults> defaults);

    bool useSolidBackground() const noexcept { return useSolidBackground_; }
    // Always writes the entry; notifies and tracks a "setting_change" only
    // when the value differs from the current one.
    void setUseSolidBackground(bool value);

    bool isViewModeHidingBackground() const noexcept { return isViewModeHidingBackground_; }
    // Never persisted nor tracked; notifies only on a real change.
    void setIsViewModeHidingBackground(bool value);

    // What the window shows: no solid background while the view mode hides it.
    bool isSolidBackgroundActive() const noexcept { return !isViewModeHidingBackground_ && useSolidBackground_; }

    const std::shared_ptr<platform::UserDefaults>& defaults() const noexcept { return defaults_; }

    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) { return observers_.add(std::move(onChange)); }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

private:
    void persistUseSolidBackground(bool oldValue);

    bool useSolidBackground_;
    bool isViewModeHidingBackground_ = false;
    std::shared_ptr<platform::UserDefaults> defaults_;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::core
