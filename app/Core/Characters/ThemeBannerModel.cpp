/*
 * Decides which character's theme banner is on show, and hides it after a delay once its theme has
 * been toggled. Presenting a character clears the former banner and then checks the theme and the
 * record of banners already shown; markShown adds to that record in a separate call. Toggling
 * writes the setting and starts a hide task that holds the model weakly.
 */
#include "Core/Characters/ThemeBannerModel.h"

#include <utility>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "Core/Characters/ThemeSettings.h"

namespace lumora::core {

std::shared_ptr<ThemeBannerModel> ThemeBannerModel::make(std::shared_ptr<ThemeSettings> settings,
                                                         std::shared_ptr<concurrencykit::Clock> clock) {
    return std::make_shared<ThemeBannerModel>(Private{}, std::move(settings), std::move(clock));
}

ThemeBannerModel::ThemeBannerModel(Private, std::shared_ptr<ThemeSettings> settings,
                                   std::shared_ptr<concurrencykit::Clock> clock)
    : settings_(std::move(settings)), clock_(clock ? std::move(clock) : concurrencykit::Clock::system()) {
    concurrencykit::assertMainThread();
}

std::optional<CharacterTheme::Kind> ThemeBannerModel::presentedKind() const {
    if (!presentedCharacterId_) return std::nullopt;
    const std::optional<CharacterTheme> theme = settings_->theme(*presentedCharacterId_);
    return theme ? std::optional(theme->kind) : std::nullopt;
}

bool ThemeBannerModel::isOn() const {
    return presentedCharacterId_ && settings_->isThemeEnabled(*presentedCharacterId_);
}

void ThemeBannerModel::setPresented(std::optional<std::string> characterId) {
    if (characterId == presentedCharacterId_) return;
    presentedCharacterId_ = std::move(characterId);
    observers_.notify();
}

void ThemeBannerModel::cancelHide() {
    hideTask_.cancel();
    hideTask_ = {};
}

void ThemeBannerModel::present(const std::string& characterId) {
    // Presenting the same character again leaves a running hide countdown as it is.
    if (presentedCharacterId_ == characterId) return;
    cancelHide();
    // Cleared before the checks, so the former banner goes even when the new character has no
    // theme or its banner was already shown.
    setPresented(std::nullopt);
    const std::optional<CharacterTheme> theme = settings_->theme(characterId);
    if (!theme) return;
    if (settings_->bannerShownKeys().contains(ThemeSettings::themeKey(theme->kind, characterId))) return;
    setPresented(characterId);
}

void ThemeBannerModel::dismiss() {
    cancelHide();
    setPresented(std::nullopt);
}

void ThemeBannerModel::markShown() {
    if (presentedCharacterId_) settings_->markBannerShown(*presentedCharacterId_);
}

void ThemeBannerModel::toggle() {
    if (!presentedCharacterId_) return;
    // The copy keeps one id for the setting and the hide task even if the member changes in
    // between.
    const std::string presented = *presentedCharacterId_;
    settings_->setThemeEnabled(!isOn(), presented);
    hideTask_.cancel();
    // Each toggle starts the delay anew: with a delay of d, toggles at 0 and 1 hide the banner at
    // 1 + d.
    const concurrencykit::Clock::Instant deadline = clock_->now() + hideDelay;
    auto hide = [](std::weak_ptr<ThemeBannerModel> weak, std::string presented,
                   concurrencykit::Clock::Instant deadline) -> concurrencykit::Task<void> {
        try {
            co_await concurrencykit::sleepUntil(deadline);
        } catch (const concurrencykit::CancellationError&) {
            co_return;
        }
        const auto self = weak.lock();
        // A banner that has since moved to another character stays.
        if (!self || self->presentedCharacterId_ != presented) co_return;
        // The handle is emptied before observers are notified, so one that dismisses the banner
        // does not cancel this finishing task.
        self->hideTask_ = {};
        self->setPresented(std::nullopt);
    };
    hideTask_ = concurrencykit::spawn(concurrencykit::mainExecutor(), hide(weak_from_this(), presented, deadline),
                                      {.name = "theme-banner.hide", .clock = clock_});
}

}  // namespace lumora::core
