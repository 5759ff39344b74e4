#include "UI/Strings.h"

#include <array>
#include <vector>

namespace lumora::ui {
namespace strings {

constexpr std::array<std::string_view, 40> keys = {
    "composer__click_or_hold_key_to_talk",
    "character_diary__birthday",
    "character_diary__owner_label",
    "character_diary__new_entries",
    "conversation__onboarding__camera_off_title",
    "conversation__onboarding__mic_off_title",
    "conversation__onboarding__telegram_title",
    "telegram_connect__title",
    "Close",
    "banner__dismiss",
    "halloween__title",
    "halloween__banner_subtitle",
    "halloween__toggle_on",
    "halloween__toggle_off",
    "character_diary__open_entry",
    "character_diary__reveal",
    "character_diary__new",
    "conversation__diary__new",
    "conversation__diary__entry",
    "telegram_connect__subtitle",
    "telegram_connect__connect_button",
    "telegram_connect__open_button",
    "telegram_connect__footer",
    "telegram_connect__error_title",
    "telegram_connect__error_message",
    "telegram_connect__dialog_ok",
    "composer__click_or_hold_to_talk",
    "composer__listening",
    "send__content_description",
    "character_load__loading",
    "screen_recording__permission_title",
    "screen_recording__permission_message",
    "screen_recording__open_system_settings",
    "character_diary__days_together",
    "character_diary__days_streak",
    "character_diary__today",
    "character_diary__error_title",
    "character_diary__error_retry",
    "character_diary__today_placeholder_title",
    "character_diary__swipe_hint",
};

constexpr std::array<std::string_view, 30> images = {
    "diary/arrow",
    "diary/emotions/cry",
    "diary/emotions/love",
    "diary/emotions/rage",
    "diary/emotions/shy",
    "diary/emotions/wow",
    "diary/heart-large",
    "diary/heart-small",
    "diary/lightning",
    "diary/streak-flame",
    "diary/wow-large",
    "diary/wow-small",
    "halloween-bat-large",
    "halloween-bat-small",
    "halloween-glow-l",
    "halloween-glow-xl",
    "halloween-pumpkin-off",
    "halloween-pumpkin-on",
    "halloween-ray-1",
    "halloween-ray-2",
    "halloween-ray-3",
    "halloween-ray-4",
    "halloween-ray-6",
    "halloween-ray-7",
    "halloween-ray-8",
    "logo",
    "telegram/icon",
    "telegram/icon.chat",
    "telegram/icon.chat.plus",
    "bg/glow.full",
};

core::LocalizedText text(std::string_view key, std::vector<core::LocalizedArgument> arguments = {}) {
    return core::LocalizedText{std::string(key), &stringTable(), std::move(arguments)};
}

}  // namespace strings

namespace Strings {

core::LocalizedText composerClickOrHoldKeyToTalk(std::string key) { return strings::text(strings::keys[0], {std::move(key)}); }
core::LocalizedText composerClickOrHoldToTalk() { return strings::text(strings::keys[26]); }
core::LocalizedText composerListening() { return strings::text(strings::keys[27]); }
core::LocalizedText sendContentDescription() { return strings::text(strings::keys[28]); }
core::LocalizedText characterLoadLoading() { return strings::text(strings::keys[29]); }
core::LocalizedText screenRecordingPermissionTitle() { return strings::text(strings::keys[30]); }
core::LocalizedText screenRecordingPermissionMessage() { return strings::text(strings::keys[31]); }
core::LocalizedText screenRecordingOpenSystemSettings() { return strings::text(strings::keys[32]); }
core::LocalizedText characterDiaryBirthday(std::string birthDate, std::int64_t years) {
    return strings::text(strings::keys[1], {std::move(birthDate), years});
}
core::LocalizedText characterDiaryOwnerLabel(std::string ownerName) { return strings::text(strings::keys[2], {std::move(ownerName)}); }
core::LocalizedText characterDiaryNewEntries(std::int64_t count) { return strings::text(strings::keys[3], {count}); }
core::LocalizedText conversationOnboardingCameraOffTitle(std::string characterName) {
    return strings::text(strings::keys[4], {std::move(characterName)});
}
core::LocalizedText conversationOnboardingMicOffTitle(std::string characterName) {
    return strings::text(strings::keys[5], {std::move(characterName)});
}
core::LocalizedText conversationOnboardingTelegramTitle(std::string characterName) {
    return strings::text(strings::keys[6], {std::move(characterName)});
}
core::LocalizedText telegramConnectTitle(std::string characterName) { return strings::text(strings::keys[7], {std::move(characterName)}); }
core::LocalizedText close() { return strings::text(strings::keys[8]); }
core::LocalizedText bannerDismiss() { return strings::text(strings::keys[9]); }
core::LocalizedText halloweenTitle() { return strings::text(strings::keys[10]); }
core::LocalizedText halloweenBannerSubtitle() { return strings::text(strings::keys[11]); }
core::LocalizedText halloweenToggleOn() { return strings::text(strings::keys[12]); }
core::LocalizedText halloweenToggleOff() { return strings::text(strings::keys[13]); }
core::LocalizedText characterDiaryOpenEntry() { return strings::text(strings::keys[14]); }
core::LocalizedText characterDiaryReveal() { return strings::text(strings::keys[15]); }
core::LocalizedText characterDiaryNew() { return strings::text(strings::keys[16]); }
core::LocalizedText characterDiaryDaysTogether() { return strings::text(strings::keys[33]); }
core::LocalizedText characterDiaryDaysStreak() { return strings::text(strings::keys[34]); }
core::LocalizedText conversationDiaryNew() { return strings::text(strings::keys[17]); }
core::LocalizedText conversationDiaryEntry() { return strings::text(strings::keys[18]); }
core::LocalizedText telegramConnectSubtitle() { return strings::text(strings::keys[19]); }
core::LocalizedText telegramConnectConnectButton() { return strings::text(strings::keys[20]); }
core::LocalizedText telegramConnectOpenButton() { return strings::text(strings::keys[21]); }
core::LocalizedText telegramConnectFooter() { return strings::text(strings::keys[22]); }
core::LocalizedText telegramConnectErrorTitle() { return strings::text(strings::keys[23]); }
core::LocalizedText telegramConnectErrorMessage() { return strings::text(strings::keys[24]); }
core::LocalizedText telegramConnectDialogOk() { return strings::text(strings::keys[25]); }

core::LocalizedText characterDiaryToday() { return strings::text(strings::keys[35]); }
core::LocalizedText characterDiaryErrorTitle() { return strings::text(strings::keys[36]); }
core::LocalizedText characterDiaryErrorRetry() { return strings::text(strings::keys[37]); }
core::LocalizedText characterDiaryTodayPlaceholderTitle() { return strings::text(strings::keys[38]); }
core::LocalizedText characterDiarySwipeHint() { return strings::text(strings::keys[39]); }

std::span<const std::string_view> keys() { return strings::keys; }

}  // namespace Strings

std::span<const std::string_view> imageAssetNames() { return strings::images; }

}  // namespace lumora::ui
