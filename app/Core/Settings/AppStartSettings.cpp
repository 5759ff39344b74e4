#include "Core/Settings/AppStartSettings.h"

#include <string>

#include <nlohmann/json.hpp>

#include "ConcurrencyKit/MainThread.h"
#include "Core/Analytics/SettingsAnalytics.h"
#include "RemoteConfig/RemoteConfig.h"
#include "UserDefaults/UserDefaults.h"

namespace lumora::core {
namespace {

constexpr std::string_view modeKey = "lumora.appStart.mode";

std::optional<AppStartSettings::Mode> storedMode(const platform::UserDefaults& defaults) {
    // Text only: data or a number that happens to spell a mode is not a choice.
    const std::optional<platform::DefaultsValue> stored = defaults.object(modeKey);
    if (!stored) return std::nullopt;
    const std::string* text = stored->get<std::string>();
    if (!text) return std::nullopt;
    return analytics::fromRawText<AppStartSettings::Mode>(*text);
}

std::string rawValue(AppStartSettings::Mode mode) { return std::string(analytics::rawText(mode)); }

}  // namespace

AppStartSettings::AppStartSettings(std::shared_ptr<platform::UserDefaults> defaults)
    : defaults_(std::move(defaults)), stored_(storedMode(*defaults_)) {
    concurrencykit::assertMainThread();
}

AppStartSettings::Mode AppStartSettings::mode() const {
    if (stored_) return *stored_;
    return remoteconfig::RemoteConfig::value(remoteconfig::RemoteConfig::appStartMode).value.value_or(Mode::lastCharacter);
}

void AppStartSettings::setMode(Mode newMode) {
    const Mode oldMode = mode();
    const bool storedChanged = stored_ != newMode;
    stored_ = newMode;
    defaults_->set(modeKey, rawValue(newMode));
    if (newMode != oldMode) {
        // Made per change so that it reads the process-wide provider installed now.
        SettingsAnalyticsProvider().trackAppStartChange(rawValue(newMode), rawValue(oldMode));
    }
    // Told last, so an observer finds the entry written and the change tracked.
    if (storedChanged) observers_.notify();
}

void to_json(nlohmann::json& json, AppStartSettings::Mode mode) { analytics::rawTextToJson(json, mode); }
void from_json(const nlohmann::json& json, AppStartSettings::Mode& mode) { analytics::rawTextFromJson(json, mode); }

}  // namespace lumora::core
