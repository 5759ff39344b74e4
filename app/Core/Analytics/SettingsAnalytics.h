/*
 * Describes the settings events as a variant of plain structs and offers two layers for sending
 * them. The abstract layer has one pure virtual track plus non-virtual helpers that build a case
 * and call it, so a test double needs to override nothing else. The provider is the layer that
 * forwards to an Analytics object it holds. Setting names travel as enumerators and become text
 * through the RawTextTable specialisation.
 */
#pragma once

#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "Analytics/Analytics.h"
#include "Analytics/AnalyticsInteractionSource.h"
#include "Analytics/RawText.h"

namespace lumora::core {

// The settings whose changes are tracked, named by the text that is sent.
enum class AnalyticsSettingName {
    pipEnabled,
    solidBackground,
    colourfulBackground,
    micDevice,
    speakerDevice,
    pttHotkey,
    showAreaHotkey,
    language,
    appStart,
    characterMusic,
    halloweenTheme,
};

}  // namespace lumora::core

namespace lumora::analytics {
// A specialisation must be declared in a namespace that encloses the primary template, so the core
// namespace is closed and reopened around it. It also has to come before any use that would
// instantiate the table for this enum.
template <>
struct RawTextTable<core::AnalyticsSettingName> {
    using N = core::AnalyticsSettingName;
    // The text is written out by hand and not derived from the enumerator: halloweenTheme is sent
    // as "theme_halloween", not "halloween_theme". A new enumerator needs its own row here.
    static constexpr RawTextCase<N> cases[] = {
        {N::pipEnabled, "pip_enabled"},
        {N::solidBackground, "solid_background"},
        {N::colourfulBackground, "colourful_background"},
        {N::micDevice, "mic_device"},
        {N::speakerDevice, "speaker_device"},
        {N::pttHotkey, "ptt_hotkey"},
        {N::showAreaHotkey, "show_area_hotkey"},
        {N::language, "language"},
        {N::appStart, "app_start"},
        {N::characterMusic, "character_music"},
        {N::halloweenTheme, "theme_halloween"},
    };
};
}  // namespace lumora::analytics

namespace lumora::core {

// nlohmann/json finds this pair by argument-dependent lookup, so both must stay in the namespace
// of the enum. Without them the library would fall back to writing the enumerator's number.
void to_json(nlohmann::json& json, AnalyticsSettingName value);
void from_json(const nlohmann::json& json, AnalyticsSettingName& value);

struct SettingsAnalytics {
    struct SettingChange {
        AnalyticsSettingName settingName;
        std::string newValue;
        // Absent and empty are different values here: nullopt and "" do not compare equal.
        std::optional<std::string> oldValue;
        bool operator==(const SettingChange&) const = default;
    };
    struct CharacterSwitch {
        std::string characterId;
        std::optional<std::string> previousCharacterId;
        analytics::AnalyticsInteractionSource source;
        bool operator==(const CharacterSwitch&) const = default;
    };
    struct MemoryReset {
        bool operator==(const MemoryReset&) const = default;
    };

    using Event = std::variant<SettingChange, CharacterSwitch, MemoryReset>;

    // Left implicit so that a bare case can be passed where a SettingsAnalytics is expected, as in
    // track(S::MemoryReset{}). The constraint removes the constructor for types the variant cannot
    // be built from. In the initialiser, the inner event is the parameter, which hides the member.
    template <class Case>
        requires std::is_constructible_v<Event, Case>
    SettingsAnalytics(Case event) : event(std::move(event)) {}

    Event event;
    bool operator==(const SettingsAnalytics&) const = default;
};

// Every implementation also gets the convenience operations, which build the
// event and send it through the implementation's own track.
class SettingsAnalyticsProtocol {
public:
    virtual ~SettingsAnalyticsProtocol() = default;
    virtual void track(const SettingsAnalytics& event) = 0;

    // Booleans are sent as "true" / "false"; the old value is always present.
    void trackPipEnabledChange(bool newValue, bool oldValue);
    void trackSolidBackgroundChange(bool newValue, bool oldValue);
    void trackMicDeviceChange(const std::string& newValue, const std::optional<std::string>& oldValue);
    void trackSpeakerDeviceChange(const std::string& newValue, const std::optional<std::string>& oldValue);
    void trackAppStartChange(const std::string& newValue, const std::optional<std::string>& oldValue);
    // Settings without a tracker of their own, such as language or pttHotkey, are sent by calling
    // this directly.
    void trackSettingChange(AnalyticsSettingName settingName, const std::string& newValue,
                            const std::optional<std::string>& oldValue);
    void trackCharacterSwitch(const std::string& characterId, const std::optional<std::string>& previousCharacterId,
                              analytics::AnalyticsInteractionSource source);
    void trackMemoryReset();
};

class SettingsAnalyticsProvider final : public SettingsAnalyticsProtocol {
public:
    // The default argument is evaluated anew for each construction that omits it, not once for the
    // program.
    explicit SettingsAnalyticsProvider(analytics::Analytics analytics = analytics::Analytics())
        : analytics_(std::move(analytics)) {}

    const analytics::Analytics& analytics() const noexcept { return analytics_; }
    void track(const SettingsAnalytics& event) override;

private:
    analytics::Analytics analytics_;
};

}  // namespace lumora::core
