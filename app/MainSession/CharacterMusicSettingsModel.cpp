/*
 * Keeps its own copy of the switch value, so each change can be compared, announced, saved and
 * reported from one place.
 */
#include "MainSession/CharacterMusicSettingsModel.h"

#include "ConcurrencyKit/MainThread.h"
#include "Core/Activity/CharacterMusic.h"
#include "Core/Analytics/SettingsAnalytics.h"

namespace lumora::ui {

namespace {
const char* text(bool value) { return value ? "true" : "false"; }
}  // namespace

// isEnabled_ is declared first and so initialised first, reading the pointer before preference_
// moves it away. A null preference starts as off.
CharacterMusicSettingsModel::CharacterMusicSettingsModel(std::shared_ptr<core::CharacterMusicPreference> preference,
                                                         std::shared_ptr<core::SettingsAnalyticsProtocol> analytics)
    : isEnabled_(preference && preference->isEnabled()),
      preference_(std::move(preference)),
      analytics_(analytics ? std::move(analytics) : std::make_shared<core::SettingsAnalyticsProvider>()) {
    concurrencykit::assertMainThread();
}

void CharacterMusicSettingsModel::setEnabled(bool enabled) {
    if (enabled == isEnabled_) return;
    // Read before the overwrite because the event carries both values: switching on sends "true"
    // with "false" as the previous one.
    const bool previous = isEnabled_;
    isEnabled_ = enabled;
    observers_.notify();
    if (preference_) preference_->setEnabled(enabled);
    analytics_->trackSettingChange(core::AnalyticsSettingName::characterMusic, text(enabled), std::string(text(previous)));
}

}  // namespace lumora::ui
