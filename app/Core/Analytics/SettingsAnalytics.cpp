/*
 * Turns typed settings events into named analytics events and hands them to the analytics object.
 * A convenience call such as trackMemoryReset builds one case of the SettingsAnalytics variant and
 * passes it to the virtual track. In the provider, std::visit unpacks the case, and overload
 * resolution picks the eventFor that gives it a name and properties. A new case in the variant
 * therefore needs an eventFor overload here, or the visit does not compile.
 */
#include "Core/Analytics/SettingsAnalytics.h"

namespace lumora::core {

using analytics::AnalyticsEvent;
using analytics::AnalyticsProperties;
using analytics::insertIfPresent;

namespace {

using S = SettingsAnalytics;

std::string flagText(bool flag) { return flag ? "true" : "false"; }

AnalyticsEvent eventFor(const S::SettingChange& e) {
    AnalyticsProperties params{{"setting_name", e.settingName}, {"new_value", e.newValue}};
    // The old value is optional, so it goes in through insertIfPresent and not through the braced
    // list above.
    insertIfPresent(params, "old_value", e.oldValue);
    return AnalyticsEvent("setting_change", std::move(params));
}

AnalyticsEvent eventFor(const S::CharacterSwitch& e) {
    AnalyticsProperties params{{"character_id", e.characterId}, {"source", e.source}};
    insertIfPresent(params, "previous_character_id", e.previousCharacterId);
    return AnalyticsEvent("character_switch", std::move(params));
}

// The case carries no data, so the parameter has no name; its type alone selects this overload.
AnalyticsEvent eventFor(const S::MemoryReset&) { return AnalyticsEvent("memory_reset"); }

}  // namespace

// The new value comes first, as in the other setting trackers; two swapped booleans would still
// compile. Switching from off to on is (true, false) and sends new_value "true" with old_value
// "false".
void SettingsAnalyticsProtocol::trackPipEnabledChange(bool newValue, bool oldValue) {
    trackSettingChange(AnalyticsSettingName::pipEnabled, flagText(newValue), flagText(oldValue));
}

void SettingsAnalyticsProtocol::trackSolidBackgroundChange(bool newValue, bool oldValue) {
    trackSettingChange(AnalyticsSettingName::solidBackground, flagText(newValue), flagText(oldValue));
}

void SettingsAnalyticsProtocol::trackMicDeviceChange(const std::string& newValue,
                                                     const std::optional<std::string>& oldValue) {
    trackSettingChange(AnalyticsSettingName::micDevice, newValue, oldValue);
}

void SettingsAnalyticsProtocol::trackSpeakerDeviceChange(const std::string& newValue,
                                                         const std::optional<std::string>& oldValue) {
    trackSettingChange(AnalyticsSettingName::speakerDevice, newValue, oldValue);
}

void SettingsAnalyticsProtocol::trackAppStartChange(const std::string& newValue,
                                                    const std::optional<std::string>& oldValue) {
    trackSettingChange(AnalyticsSettingName::appStart, newValue, oldValue);
}

void SettingsAnalyticsProtocol::trackSettingChange(AnalyticsSettingName settingName, const std::string& newValue,
                                                   const std::optional<std::string>& oldValue) {
    // The braces fill SettingChange by position, in the order of its fields, and the result
    // converts implicitly to the SettingsAnalytics that track takes.
    track(S::SettingChange{settingName, newValue, oldValue});
}

void SettingsAnalyticsProtocol::trackCharacterSwitch(const std::string& characterId,
                                                     const std::optional<std::string>& previousCharacterId,
                                                     analytics::AnalyticsInteractionSource source) {
    track(S::CharacterSwitch{characterId, previousCharacterId, source});
}

void SettingsAnalyticsProtocol::trackMemoryReset() { track(S::MemoryReset{}); }

void SettingsAnalyticsProvider::track(const SettingsAnalytics& event) {
    std::visit([this](const auto& e) { analytics_.track(eventFor(e)); }, event.event);
}

void to_json(nlohmann::json& json, AnalyticsSettingName value) { analytics::rawTextToJson(json, value); }
void from_json(const nlohmann::json& json, AnalyticsSettingName& value) { analytics::rawTextFromJson(json, value); }

}  // namespace lumora::core
