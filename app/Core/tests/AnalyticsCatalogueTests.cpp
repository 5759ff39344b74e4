/*
 * Sends typed analytics events through their provider wrappers into a recording provider and
 * compares what arrives with literal names and property maps. The catalogue table pairs a closure
 * that sends one event with the single call expected from it, and one test runs each row against
 * its own recorder, so rows do not depend on their order. The other tests check the kinds of
 * numbers, which process-wide provider a wrapper stays bound to, the text of the listed vocabulary
 * values, and the conversion between such values and JSON.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Analytics/Analytics.h"
#include "Analytics/AnalyticsConfiguration.h"
#include "Analytics/NoopScreenTracking.h"
#include "Analytics/testing/Recorders.h"
#include "Core/Analytics/AccountAnalytics.h"
#include "Core/Analytics/AnalyticsScreens.h"
#include "Core/Analytics/ConversationAnalytics.h"
#include "Core/Analytics/InferenceModelsAnalytics.h"
#include "Core/Analytics/LoginAnalytics.h"
#include "Core/Analytics/MicrophoneAnalytics.h"
#include "Core/Analytics/OnboardingAuthAnalytics.h"
#include "Core/Analytics/SettingsAnalytics.h"
#include "Core/Analytics/TelegramAnalytics.h"
#include "Core/Analytics/TelegramConnectionAnalytics.h"
#include "Core/Analytics/ViewModeAnalytics.h"

using namespace lumora::core;
using lumora::analytics::Analytics;
using lumora::analytics::AnalyticsConfiguration;
using lumora::analytics::AnalyticsInteractionSource;
using lumora::analytics::AnalyticsProperties;
using lumora::analytics::AnalyticsValue;
using lumora::analytics::PermissionResult;
using lumora::analytics::testing::ProviderCall;
using lumora::analytics::testing::RecordingProvider;
using lumora::analytics::testing::RestoresAnalyticsSlots;
using P = AnalyticsProperties;

namespace {

// One table case. The label is printed when the comparison fails, so it should identify the row by
// itself.
struct Row {
    const char* what;
    // Builds the wrapper inside the closure, which lets rows with different provider classes share
    // one table. It must cause exactly one provider call, because the result is compared with a
    // one-element list.
    std::function<void(const Analytics&)> send;
    // Operation, name and properties. The properties are optional: std::nullopt means that no map
    // was passed, while P{} is a map that is present but empty, and the two do not compare equal.
    ProviderCall expected;
};

// What each catalogued event reaches the analytics provider as. The names and
// keys are the vocabulary of the analytics services, so they are spelled out.
const std::vector<Row>& catalogue() {
    using C = ConversationAnalytics;
    using I = InferenceModelsAnalytics;
    using S = AnalyticsInteractionSource;
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid.
    static const std::vector<Row> rows = {
        {"sign out",
         [](const Analytics& a) {
             // The reason is sent under the key "method", not under a key called "reason".
             AccountAnalyticsProvider(a).track(
                 AccountAnalytics::SignOut{AccountAnalytics::SignOutReason::sessionExpired});
         },
         {"track", "sign_out", P{{"method", "session_expired"}}}},
        {"view mode change",
         [](const Analytics& a) {
             // The new mode comes first and the previous one second. Both have the same type, so
             // swapping them would still compile; the two different values here would expose it.
             ViewModeAnalyticsProvider(a).track(
                 ViewModeAnalytics::ViewModeChange{AnalyticsViewMode::pip, AnalyticsViewMode::holographic, S::hotkey});
         },
         {"track", "view_mode_change",
          P{{"view_mode", "pip"}, {"previous_view_mode", "holographic"}, {"source", "hotkey"}}}},
        {"current view mode is a user property, not an event",
         [](const Analytics& a) {
             // Goes out through "set" instead of "track", and the same text serves as both the
             // property's name and its key in the map.
             ViewModeAnalyticsProvider(a).track(ViewModeAnalytics::CurrentViewMode{AnalyticsViewMode::pipSmall});
         },
         {"set", "current_view_mode", P{{"current_view_mode", "pip_small"}}}},
        {"barge-in without an identifier has an empty, present map",
         [](const Analytics& a) { ConversationAnalyticsProvider(a).track(C::BargeIn{}); },
         {"track", "barge_in", P{}}},
        {"barge-in with an identifier",
         [](const Analytics& a) { ConversationAnalyticsProvider(a).track(C::BargeIn{"conv-1"}); },
         {"track", "barge_in", P{{"conversation_session_id", "conv-1"}}}},
        {"turn submit without a length",
         [](const Analytics& a) {
             // The length is left out by naming the other fields. Its key must then be missing
             // from the map altogether, not sent as zero or as an empty value.
             ConversationAnalyticsProvider(a).track(
                 C::TurnSubmit{.sessionId = "s-9", .inputMethod = AnalyticsInputMethod::voiceHold});
         },
         {"track", "turn_submit", P{{"session_id", "s-9"}, {"input_method", "voice_hold"}}}},
        {"turn submit with a zero length",
         [](const Analytics& a) {
             // Zero is a length that is present. Deciding by the number's truth value instead of
             // by presence would drop the key and fail this row.
             ConversationAnalyticsProvider(a).track(C::TurnSubmit{"s-9", AnalyticsInputMethod::text, 0});
         },
         {"track", "turn_submit", P{{"session_id", "s-9"}, {"input_method", "text"}, {"message_length", 0}}}},
        {"push-to-talk start has no map",
         [](const Analytics& a) { ConversationAnalyticsProvider(a).track(C::PttStart{}); },
         {"track", "ptt_start", std::nullopt}},
        {"push-to-talk stop",
         [](const Analytics& a) { ConversationAnalyticsProvider(a).track(C::PttStop{}); },
         {"track", "ptt_stop", std::nullopt}},
        {"mic mute",
         [](const Analytics& a) { ConversationAnalyticsProvider(a).track(C::MicMute{}); },
         {"track", "mic_mute", std::nullopt}},
        {"mic unmute",
         [](const Analytics& a) { ConversationAnalyticsProvider(a).track(C::MicUnmute{}); },
         {"track", "mic_unmute", std::nullopt}},
        {"permission prompt",
         [](const Analytics& a) {
             // The interaction source travels as "context" in the two permission events, whereas
             // other events in this table send it as "source".
             MicrophoneAnalyticsProvider(a).track(MicrophoneAnalytics::PermissionPrompt{"microphone", S::onboarding});
         },
         {"track", "permission_prompt", P{{"permission", "microphone"}, {"context", "onboarding"}}}},
        {"permission result",
         [](const Analytics& a) {
             // The permission name is passed through as text, while the result and the source are
             // enum values turned into "denied" and "in_call".
             MicrophoneAnalyticsProvider(a).track(
                 MicrophoneAnalytics::PermissionResult{"microphone", PermissionResult::denied, S::inCall});
         },
         {"track", "permission_result", P{{"permission", "microphone"}, {"result", "denied"}, {"context", "in_call"}}}},
        {"model download start",
         [](const Analytics& a) {
             // A byte count of 1'000'000'000'000 does not fit in 32 bits, whose signed maximum is
             // 2147483647, so narrowing anywhere on the way would change the value and fail the
             // row.
             InferenceModelsAnalyticsProvider(a).track(
                 I::InferenceModelsDownloadStart{"v3", 4, 1'000'000'000'000, "launch"});
         },
         {"track", "inference_models_download_start",
          P{{"version", "v3"},
            {"missing_files", 4},
            {"missing_bytes", std::int64_t{1'000'000'000'000}},
            {"trigger", "launch"}}}},
        {"model download complete with a duration",
         [](const Analytics& a) {
             // The duration sits between the version and the byte count: 1200 must arrive as
             // "duration_ms" and 52 as "bytes". The numbers differ so that a mix-up is visible.
             InferenceModelsAnalyticsProvider(a).track(I::InferenceModelsDownloadComplete{"v3", 1200, 52, true});
         },
         {"track", "inference_models_download_complete",
          P{{"version", "v3"}, {"bytes", 52}, {"completed_in_background", true}, {"duration_ms", 1200}}}},
        {"model download complete without a duration",
         [](const Analytics& a) {
             // Naming the fields skips the optional duration in the middle. Written by position,
             // 52 would land in the duration.
             InferenceModelsAnalyticsProvider(a).track(
                 I::InferenceModelsDownloadComplete{.version = "v3", .bytes = 52, .completedInBackground = false});
         },
         {"track", "inference_models_download_complete",
          P{{"version", "v3"}, {"bytes", 52}, {"completed_in_background", false}}}},
        {"model download fail with neither file nor status",
         [](const Analytics& a) {
             // The file and the status are both absent here, so neither key may appear; the row
             // after this one supplies both.
             InferenceModelsAnalyticsProvider(a).track(
                 I::InferenceModelsDownloadFail{.version = "v3", .reason = "offline", .host = "cdn.example"});
         },
         {"track", "inference_models_download_fail",
          P{{"version", "v3"}, {"reason", "offline"}, {"host", "cdn.example"}}}},
        {"model download fail with file and status",
         [](const Analytics& a) {
             // By position the file comes before the reason, so "face.bin" is the file and "http"
             // the reason, with 503 sent as the number "http_status".
             InferenceModelsAnalyticsProvider(a).track(
                 I::InferenceModelsDownloadFail{"v3", "face.bin", "http", 503, "cdn.example"});
         },
         {"track", "inference_models_download_fail",
          P{{"version", "v3"},
            {"reason", "http"},
            {"host", "cdn.example"},
            {"file", "face.bin"},
            {"http_status", 503}}}},
        {"model wait",
         [](const Analytics& a) {
             // 0.5 has an exact binary representation, so comparing the doubles for equality is
             // reliable.
             InferenceModelsAnalyticsProvider(a).track(I::InferenceModelsWait{"v3", "call", 0.5});
         },
         {"track", "inference_models_wait", P{{"version", "v3"}, {"reason", "call"}, {"fraction", 0.5}}}},
        {"model retry",
         [](const Analytics& a) {
             // The second field is sent under "from", unlike the "trigger" of the download start
             // and the "source" of other events.
             InferenceModelsAnalyticsProvider(a).track(I::InferenceModelsRetry{"v3", "error_banner"});
         },
         {"track", "inference_models_retry", P{{"version", "v3"}, {"from", "error_banner"}}}},
        {"sign-in start",
         [](const Analytics& a) {
             LoginAnalyticsProvider(a).track(LoginAnalytics::SignInStart{AnalyticsAuthMethod::apple});
         },
         {"track", "sign_in_start", P{{"auth_method", "apple"}}}},
        {"sign-in complete",
         [](const Analytics& a) {
             LoginAnalyticsProvider(a).track(LoginAnalytics::SignInComplete{AnalyticsAuthMethod::guest});
         },
         {"track", "sign_in_complete", P{{"auth_method", "guest"}}}},
        {"sign-in fail",
         [](const Analytics& a) {
             // The method is an enum with a fixed text, but the error reason is free text and
             // arrives unchanged.
             LoginAnalyticsProvider(a).track(LoginAnalytics::SignInFail{AnalyticsAuthMethod::google, "cancelled"});
         },
         {"track", "sign_in_fail", P{{"auth_method", "google"}, {"error_reason", "cancelled"}}}},
        {"onboarding step",
         [](const Analytics& a) {
             OnboardingAuthAnalyticsProvider(a).track(
                 OnboardingAuthAnalytics::OnboardingStepComplete{AnalyticsOnboardingStep::aiConsent});
         },
         {"track", "onboarding_step_complete", P{{"step", "ai_consent"}}}},
        {"onboarding start",
         [](const Analytics& a) {
             OnboardingAuthAnalyticsProvider(a).track(OnboardingAuthAnalytics::OnboardingStart{});
         },
         {"track", "onboarding_start", std::nullopt}},
        {"onboarding complete",
         [](const Analytics& a) {
             OnboardingAuthAnalyticsProvider(a).track(OnboardingAuthAnalytics::OnboardingComplete{});
         },
         {"track", "onboarding_complete", std::nullopt}},
        {"setting change with the theme's reordered text",
         [](const Analytics& a) {
             // The enumerator reads halloweenTheme but its text is "theme_halloween". Deriving
             // texts mechanically from enumerator names would give "halloween_theme" and break
             // this row.
             SettingsAnalyticsProvider(a).track(
                 SettingsAnalytics::SettingChange{AnalyticsSettingName::halloweenTheme, "on", "off"});
         },
         {"track", "setting_change",
          P{{"setting_name", "theme_halloween"}, {"new_value", "on"}, {"old_value", "off"}}}},
        {"setting change without an old value",
         [](const Analytics& a) {
             // With only two initialisers the old value stays unset, and its key must be left out
             // of the map.
             SettingsAnalyticsProvider(a).track(SettingsAnalytics::SettingChange{AnalyticsSettingName::language, "de"});
         },
         {"track", "setting_change", P{{"setting_name", "language"}, {"new_value", "de"}}}},
        {"character switch",
         [](const Analytics& a) {
             // The new character comes first, the previous one second. Both are text, so only the
             // differing values "c2" and "c1" would reveal a swap.
             SettingsAnalyticsProvider(a).track(SettingsAnalytics::CharacterSwitch{"c2", "c1", S::picker});
         },
         {"track", "character_switch",
          P{{"character_id", "c2"}, {"source", "picker"}, {"previous_character_id", "c1"}}}},
        {"first character switch",
         [](const Analytics& a) {
             // A first choice has no previous character. The field names skip that middle member,
             // and "previous_character_id" must be absent.
             SettingsAnalyticsProvider(a).track(
                 SettingsAnalytics::CharacterSwitch{.characterId = "c2", .source = S::sideMenu});
         },
         {"track", "character_switch", P{{"character_id", "c2"}, {"source", "side_menu"}}}},
        {"memory reset",
         [](const Analytics& a) { SettingsAnalyticsProvider(a).track(SettingsAnalytics::MemoryReset{}); },
         {"track", "memory_reset", std::nullopt}},
        {"solid background convenience sends booleans as text",
         [](const Analytics& a) { SettingsAnalyticsProvider(a).trackSolidBackgroundChange(true, false); },
         {"track", "setting_change",
          P{{"setting_name", "solid_background"}, {"new_value", "true"}, {"old_value", "false"}}}},
        {"pip convenience",
         [](const Analytics& a) { SettingsAnalyticsProvider(a).trackPipEnabledChange(false, false); },
         {"track", "setting_change",
          P{{"setting_name", "pip_enabled"}, {"new_value", "false"}, {"old_value", "false"}}}},
        {"mic device convenience",
         [](const Analytics& a) { SettingsAnalyticsProvider(a).trackMicDeviceChange("USB Mic", std::nullopt); },
         {"track", "setting_change", P{{"setting_name", "mic_device"}, {"new_value", "USB Mic"}}}},
        {"speaker device convenience",
         [](const Analytics& a) { SettingsAnalyticsProvider(a).trackSpeakerDeviceChange("HDMI", "Built-in"); },
         {"track", "setting_change",
          P{{"setting_name", "speaker_device"}, {"new_value", "HDMI"}, {"old_value", "Built-in"}}}},
        {"app start convenience",
         [](const Analytics& a) { SettingsAnalyticsProvider(a).trackAppStartChange("hidden", "window"); },
         {"track", "setting_change",
          P{{"setting_name", "app_start"}, {"new_value", "hidden"}, {"old_value", "window"}}}},
        {"generic setting convenience",
         [](const Analytics& a) {
             // An explicit std::nullopt for the old value must act like leaving it out: no
             // "old_value" key is sent.
             SettingsAnalyticsProvider(a).trackSettingChange(AnalyticsSettingName::pttHotkey, "F5", std::nullopt);
         },
         {"track", "setting_change", P{{"setting_name", "ptt_hotkey"}, {"new_value", "F5"}}}},
        {"character switch convenience",
         [](const Analytics& a) {
             // Takes its arguments in the same order as the event struct: new character, previous
             // character, source.
             SettingsAnalyticsProvider(a).trackCharacterSwitch("c3", std::nullopt, S::onboarding);
         },
         {"track", "character_switch", P{{"character_id", "c3"}, {"source", "onboarding"}}}},
        {"memory reset convenience",
         [](const Analytics& a) { SettingsAnalyticsProvider(a).trackMemoryReset(); },
         {"track", "memory_reset", std::nullopt}},
        {"messenger link start",
         [](const Analytics& a) {
             TelegramAnalyticsProvider(a).track(TelegramAnalytics::TelegramLinkStart{S::settings});
         },
         {"track", "telegram_link_start", P{{"source", "settings"}}}},
        {"messenger chat start",
         [](const Analytics& a) {
             // The source is fixed when the wrapper is constructed, so trackChatStart takes no
             // argument and still has to report "side_menu". The wrapper holds its provider
             // through a shared pointer, hence the make_shared.
             TelegramConnectionAnalytics(std::make_shared<TelegramAnalyticsProvider>(a), S::sideMenu).trackChatStart();
         },
         {"track", "telegram_chat_start", P{{"source", "side_menu"}}}},
        {"messenger unlink",
         [](const Analytics& a) {
             TelegramConnectionAnalytics(std::make_shared<TelegramAnalyticsProvider>(a), S::contextMenu).trackUnlink();
         },
         {"track", "telegram_unlink", P{{"source", "context_menu"}}}},
    };
    return rows;
}

TEST(AnalyticsCatalogueTest, EachEventReachesTheProviderWithItsNameAndParameters) {
    for (const Row& row : catalogue()) {
        // A new recorder for each row keeps calls of earlier rows out of the comparison.
        auto recorder = std::make_shared<RecordingProvider>();
        // The temporary Analytics lives until this statement ends, which covers the whole call.
        // The recorder is also held here, so its calls can be read afterwards.
        row.send(Analytics(recorder));
        // Comparing the whole list catches an event that is missing or sent twice as well as one
        // with wrong contents. EXPECT lets the remaining rows run after a failure.
        EXPECT_EQ(recorder->calls(), std::vector<ProviderCall>{row.expected}) << row.what;
    }
}

// Integers stay integers and the fraction a double: the services type them.
TEST(AnalyticsCatalogueTest, NumbersKeepTheirKinds) {
    auto recorder = std::make_shared<RecordingProvider>();
    // A whole-numbered fraction is the telling case: 1.0 could be stored as the integer 1, which
    // 0.5 would not reveal.
    InferenceModelsAnalyticsProvider(Analytics(recorder))
        .track(InferenceModelsAnalytics::InferenceModelsWait{"v3", "call", 1.0});
    ConversationAnalyticsProvider(Analytics(recorder))
        .track(ConversationAnalytics::TurnSubmit{"s", AnalyticsInputMethod::text, 0});
    auto calls = recorder->calls();
    // Must stop the test on a mismatch, because the lines below index both entries.
    ASSERT_EQ(calls.size(), 2u);
    // Asks for the stored type rather than the value, since an integer and a double may stand for
    // the same number.
    EXPECT_TRUE(calls[0].values->at("fraction").is<double>());
    EXPECT_TRUE(calls[1].values->at("message_length").is<std::int64_t>());
}

TEST(AnalyticsCatalogueTest, ProvidersKeepTheProcessWideProviderOfTheirCreation) {
    // Declared before the process-wide provider is replaced, so its scope covers both replacements
    // below and other tests do not inherit these recorders.
    RestoresAnalyticsSlots restore;
    auto early = std::make_shared<RecordingProvider>();
    AnalyticsConfiguration::setProvider(early);
    // Constructed without an Analytics, so it takes the process-wide provider in place at this
    // moment. This wrapper and the connection below must be created after `early` is set and
    // before `late` replaces it.
    AccountAnalyticsProvider before;
    TelegramConnectionAnalytics connection(AnalyticsInteractionSource::onboarding);

    auto late = std::make_shared<RecordingProvider>();
    // Replaces the process-wide provider a second time, now through bootstrap, which also takes a
    // screen tracker.
    AnalyticsConfiguration::bootstrap(late, std::make_shared<lumora::analytics::NoopScreenTracking>());
    AccountAnalyticsProvider after;

    // The events are sent only after the replacement. A wrapper that looked up the provider on
    // each call would deliver all three to `late`; the right outcome is two in `early` and one in
    // `late`.
    before.track(AccountAnalytics::SignOut{AccountAnalytics::SignOutReason::settings});
    connection.trackLinkStart();
    after.track(AccountAnalytics::SignOut{AccountAnalytics::SignOutReason::noCharacters});

    // The list is ordered, so the sign-out has to be recorded before the link start.
    EXPECT_EQ(early->calls(),
              (std::vector<ProviderCall>{{"track", "sign_out", P{{"method", "settings"}}},
                                         {"track", "telegram_link_start", P{{"source", "onboarding"}}}}));
    EXPECT_EQ(late->calls(), (std::vector<ProviderCall>{{"track", "sign_out", P{{"method", "no_characters"}}}}));
}

TEST(AnalyticsCatalogueTest, VocabularyTexts) {
    using lumora::analytics::rawText;
    // The string views hold no copy, so the text returned by rawText must remain valid after this
    // initialiser has finished. An enumerator added to one of these vocabularies is checked only
    // once it gets a row here.
    const std::vector<std::pair<std::string_view, const char*>> texts = {
        {rawText(AccountAnalytics::SignOutReason::settings), "settings"},
        {rawText(AccountAnalytics::SignOutReason::accountDeleted), "account_deleted"},
        {rawText(AccountAnalytics::SignOutReason::sessionExpired), "session_expired"},
        {rawText(AccountAnalytics::SignOutReason::noCharacters), "no_characters"},
        {rawText(AccountAnalytics::SignOutReason::onboardingExit), "onboarding_exit"},
        {rawText(AnalyticsViewMode::compact), "compact"},
        {rawText(AnalyticsViewMode::fullscreen), "fullscreen"},
        {rawText(AnalyticsViewMode::pip), "pip"},
        {rawText(AnalyticsViewMode::pipSmall), "pip_small"},
        {rawText(AnalyticsViewMode::scene), "scene"},
        {rawText(AnalyticsViewMode::screensaver), "screensaver"},
        {rawText(AnalyticsViewMode::holographic), "holographic"},
        {rawText(AnalyticsInputMethod::voiceHold), "voice_hold"},
        {rawText(AnalyticsInputMethod::voiceTap), "voice_tap"},
        {rawText(AnalyticsInputMethod::text), "text"},
        {rawText(AnalyticsAuthMethod::apple), "apple"},
        {rawText(AnalyticsAuthMethod::google), "google"},
        {rawText(AnalyticsAuthMethod::guest), "guest"},
        {rawText(AnalyticsOnboardingStep::aiConsent), "ai_consent"},
        {rawText(AnalyticsOnboardingStep::signIn), "sign_in"},
        {rawText(AnalyticsOnboardingStep::video), "video"},
        {rawText(AnalyticsOnboardingStep::hotkeys), "hotkeys"},
        {rawText(AnalyticsSettingName::pipEnabled), "pip_enabled"},
        {rawText(AnalyticsSettingName::solidBackground), "solid_background"},
        {rawText(AnalyticsSettingName::colourfulBackground), "colourful_background"},
        {rawText(AnalyticsSettingName::micDevice), "mic_device"},
        {rawText(AnalyticsSettingName::speakerDevice), "speaker_device"},
        {rawText(AnalyticsSettingName::pttHotkey), "ptt_hotkey"},
        {rawText(AnalyticsSettingName::showAreaHotkey), "show_area_hotkey"},
        {rawText(AnalyticsSettingName::language), "language"},
        {rawText(AnalyticsSettingName::appStart), "app_start"},
        {rawText(AnalyticsSettingName::characterMusic), "character_music"},
        {rawText(AnalyticsSettingName::halloweenTheme), "theme_halloween"},
        {AnalyticsScreens::conversation.rawValue, "conversation"},
        {AnalyticsScreens::noCharacters.rawValue, "no_characters"},
        {AnalyticsScreens::telegramConnection.rawValue, "telegram_connect"},
    };
    // Comparing a string view with a C string compares the characters, not the addresses. No label
    // is needed, as a failure prints both texts.
    for (const auto& [text, expected] : texts) EXPECT_EQ(text, expected);
}

TEST(AnalyticsCatalogueTest, EncodedVocabulariesDecodeFromTheirTexts) {
    // Decoding goes by the analytics text, not by the enumerator's spelling: "pip_small" gives
    // pipSmall.
    EXPECT_EQ(nlohmann::json("pip_small").get<AnalyticsViewMode>(), AnalyticsViewMode::pipSmall);
    // The opposite direction: an enum value turned into JSON becomes its text, including the
    // reordered one for this theme.
    EXPECT_EQ(nlohmann::json(AnalyticsSettingName::halloweenTheme), "theme_halloween");
    EXPECT_EQ(nlohmann::json("onboarding_exit").get<AccountAnalytics::SignOutReason>(),
              AccountAnalytics::SignOutReason::onboardingExit);
    EXPECT_EQ(nlohmann::json("voice_tap").get<AnalyticsInputMethod>(), AnalyticsInputMethod::voiceTap);
    EXPECT_EQ(nlohmann::json("video").get<AnalyticsOnboardingStep>(), AnalyticsOnboardingStep::video);
    // An unknown text must throw and not fall back to some default value, as the enum macro
    // supplied by nlohmann::json would do. The enumerator's own spelling counts as unknown, since
    // the accepted text is "pip_small".
    EXPECT_THROW((void)nlohmann::json("pipSmall").get<AnalyticsViewMode>(), nlohmann::json::type_error);
}

}  // namespace
