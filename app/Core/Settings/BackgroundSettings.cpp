#include "Core/Settings/BackgroundSettings.h"

#include <optional>

#include "ConcurrencyKit/MainThread.h"
#include "Core/Analytics/SettingsAnalytics.h"
#include "UserDefaults/UserDefaults.h"

namespace lumora::core {
namespace {

bool storedUseSolidBackground(const platform::UserDefaults& defaults) {
    // Only a real boolean counts: a text such as "false" left by something
    // else must not switch the background off.
    const std::optional<platform::DefaultsValue> stored = defaults.object(BackgroundSettings::Key::useSolidBackground);
    if (stored) {
        if (const bool* flag = stored->get<bool>()) return *flag;
    }
    return true;
}

}  // namespace

BackgroundSettings::BackgroundSettings(std::shared_ptr<platform::UserDefaults> defaults)
    : useSolidBackground_(storedUseSolidBackground(*defaults)), defaults_(std::move(defaults)) {
    concurrencykit::assertMainThread();
}

void BackgroundSettings::setUseSolidBackground(bool value) {
    const bool oldValue = useSolidBackground_;
    useSolidBackground_ = value;
    persistUseSolidBackground(oldValue);
    // Told last, so an observer finds the entry written and the change tracked.
    if (oldValue != value) observers_.notify();
}

void BackgroundSettings::setIsViewModeHidingBackground(bool value) {
    if (isViewModeHidingBackground_ == value) return;
    isViewModeHidingBackground_ = value;
    observers_.notify();
}

void BackgroundSettings::persistUseSolidBackground(bool oldValue) {
    defaults_->set(Key::useSolidBackground, useSolidBackground_);
    if (oldValue == useSolidBackground_) return;
    // Made per change so that it reads the process-wide provider installed now.
    SettingsAnalyticsProvider().trackSolidBackgroundChange(useSolidBackground_, oldValue);
}

}  // namespace lumora::core
