#pragma once

// Whether a character's seasonal theme banner is up: offered once per
// character and theme kind, it flips the theme switch on a toggle and goes
// down 30 seconds after the last toggle. What was shown and what is switched
// on live in ThemeSettings. Main thread only.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "CoreBase/CharacterTheme.h"

namespace lumora::core {

class ThemeSettings;

class ThemeBannerModel : public std::enable_shared_from_this<ThemeBannerModel> {
    struct Private {};

public:
    static constexpr std::chrono::seconds hideDelay{30};

    static std::shared_ptr<ThemeBannerModel> make(std::shared_ptr<ThemeSettings> settings,
                                                  std::shared_ptr<concurrencykit::Clock> clock);
    ThemeBannerModel(Private, std::shared_ptr<ThemeSettings> settings, std::shared_ptr<concurrencykit::Clock> clock);

    const std::optional<std::string>& presentedCharacterId() const noexcept { return presentedCharacterId_; }
    std::optional<CharacterTheme::Kind> presentedKind() const;
    bool isOn() const;

    void present(const std::string& characterId);
    void dismiss();
    void markShown();
    void toggle();

    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) {
        return observers_.add(std::move(onChange));
    }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

private:
    void setPresented(std::optional<std::string> characterId);
    void cancelHide();

    std::optional<std::string> presentedCharacterId_;
    std::shared_ptr<ThemeSettings> settings_;
    std::shared_ptr<concurrencykit::Clock> clock_;
    concurrencykit::TaskHandle<void> hideTask_;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::core
