/*
 * Turns a request for a text into a key bound to the module's string table, without looking the
 * wording up. The accessors all go through one helper, which packs the key, the table's address
 * and the arguments into a LocalizedText; the words appear only when a caller resolves it. The
 * code holds no changing state, so accessors can be called in whatever order. Beside them stand
 * two constant lists, one of text keys and one of image names, handed out as read-only spans. Keys
 * are plain strings, so a misspelt one still compiles.
 */
#include "UI/Strings.h"

#include <array>
#include <vector>

namespace lumora::ui {
namespace strings {

// Each accessor names its own key; this list is what the table test checks
// exists, so a new accessor adds its key here too.
constexpr std::array<std::string_view, 56> keys = {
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
    "character_diary__thinking_now",
    "character_diary__telegram",
    "character_diary__close",
    "settings__footer_copy",
    "conversation__diary__open",
    "login__apple",
    "login__google",
    "login__waiting_for_browser",
    "login__error_no_window",
    "login__error_invalid_token",
    "login__error_unsupported_method",
    "login__error_web_callback_scheme_missing",
    "login__error_web_state_failed",
    "login__error_web_url_invalid",
    "conversation__onboarding__camera_off_note",
    "conversation__onboarding__mic_off_note",
};

// The size is written by hand: with one name more than the number the array does not compile, and
// with one fewer it ends in an empty name, so adding or removing an image means changing the
// number too. Dots belong to the names and mark no file extension: `telegram/icon`,
// `telegram/icon.chat` and `telegram/icon.chat.plus` are three separate images. The rays go from 1
// to 4 and from 6 to 8, so counting up through the numbers would ask for a name that is not
// listed.
constexpr std::array<std::string_view, 33> images = {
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
    "telegram/icon.plane",
    "login/googleG",
    "mouse-right-click",
};

// Without arguments the vector stays empty, which is how the fixed texts call it. The argument
// order given here is the order the LocalizedText receives, so an accessor must list its values as
// the table's wording expects them.
core::LocalizedText text(std::string_view key, std::vector<core::LocalizedArgument> arguments = {}) {
    // The key is copied into a string of its own, but the table goes in by address: the table has
    // to outlive the texts made from it.
    return core::LocalizedText{std::string(key), &stringTable(), std::move(arguments)};
}

}  // namespace strings

namespace Strings {

// The key's display name is passed as it comes, even when empty; choosing the variant without a
// key is left to the caller.
core::LocalizedText composerClickOrHoldKeyToTalk(std::string key) { return strings::text("composer__click_or_hold_key_to_talk", {std::move(key)}); }
// A key of its own rather than the one above with an empty argument, so the sentence can be worded
// without a gap.
core::LocalizedText composerClickOrHoldToTalk() { return strings::text("composer__click_or_hold_to_talk"); }
core::LocalizedText composerListening() { return strings::text("composer__listening"); }
core::LocalizedText sendContentDescription() { return strings::text("send__content_description"); }
core::LocalizedText characterLoadLoading() { return strings::text("character_load__loading"); }
core::LocalizedText screenRecordingPermissionTitle() { return strings::text("screen_recording__permission_title"); }
core::LocalizedText screenRecordingPermissionMessage() { return strings::text("screen_recording__permission_message"); }
core::LocalizedText screenRecordingOpenSystemSettings() { return strings::text("screen_recording__open_system_settings"); }
// Two arguments of different kinds share one list: a call with "4 May" and 3 passes the string
// first and the integer second. Swapping them would still compile.
core::LocalizedText characterDiaryBirthday(std::string birthDate, std::int64_t years) {
    return strings::text("character_diary__birthday", {std::move(birthDate), years});
}
core::LocalizedText characterDiaryOwnerLabel(std::string ownerName) { return strings::text("character_diary__owner_label", {std::move(ownerName)}); }
// The count travels as an integer, not as ready text, so callers must not format it first.
core::LocalizedText characterDiaryNewEntries(std::int64_t count) { return strings::text("character_diary__new_entries", {count}); }
// The character's name is the single argument here, as in the microphone and messenger titles
// below; it is passed on unchanged, an empty name included.
core::LocalizedText conversationOnboardingCameraOffTitle(std::string characterName) {
    return strings::text("conversation__onboarding__camera_off_title", {std::move(characterName)});
}
core::LocalizedText conversationOnboardingMicOffTitle(std::string characterName) {
    return strings::text("conversation__onboarding__mic_off_title", {std::move(characterName)});
}
core::LocalizedText conversationOnboardingTelegramTitle(std::string characterName) {
    return strings::text("conversation__onboarding__telegram_title", {std::move(characterName)});
}
core::LocalizedText telegramConnectTitle(std::string characterName) { return strings::text("telegram_connect__title", {std::move(characterName)}); }
// The key is the bare word with a capital letter, unlike the lower-case keys with double
// underscores around it; it has to match the table letter for letter.
core::LocalizedText close() { return strings::text("Close"); }
core::LocalizedText bannerDismiss() { return strings::text("banner__dismiss"); }
core::LocalizedText halloweenTitle() { return strings::text("halloween__title"); }
core::LocalizedText halloweenBannerSubtitle() { return strings::text("halloween__banner_subtitle"); }
// The on and off captions are two separate keys, so the caller picks by the switch's state and
// nothing is passed in.
core::LocalizedText halloweenToggleOn() { return strings::text("halloween__toggle_on"); }
core::LocalizedText halloweenToggleOff() { return strings::text("halloween__toggle_off"); }
core::LocalizedText characterDiaryOpenEntry() { return strings::text("character_diary__open_entry"); }
core::LocalizedText characterDiaryReveal() { return strings::text("character_diary__reveal"); }
core::LocalizedText characterDiaryNew() { return strings::text("character_diary__new"); }
core::LocalizedText characterDiaryDaysTogether() { return strings::text("character_diary__days_together"); }
core::LocalizedText characterDiaryDaysStreak() { return strings::text("character_diary__days_streak"); }
// Not the same key as characterDiaryNew's `character_diary__new`: changing the wording of one
// leaves the other alone.
core::LocalizedText conversationDiaryNew() { return strings::text("conversation__diary__new"); }
core::LocalizedText conversationDiaryEntry() { return strings::text("conversation__diary__entry"); }
core::LocalizedText telegramConnectSubtitle() { return strings::text("telegram_connect__subtitle"); }
// Connect and open are separate texts, and the choice between them lies with the buttons that show
// them, by connection state.
core::LocalizedText telegramConnectConnectButton() { return strings::text("telegram_connect__connect_button"); }
core::LocalizedText telegramConnectOpenButton() { return strings::text("telegram_connect__open_button"); }
core::LocalizedText telegramConnectFooter() { return strings::text("telegram_connect__footer"); }
// The alert's title and message take no arguments, so they cannot carry the character's name or a
// cause.
core::LocalizedText telegramConnectErrorTitle() { return strings::text("telegram_connect__error_title"); }
core::LocalizedText telegramConnectErrorMessage() { return strings::text("telegram_connect__error_message"); }
core::LocalizedText telegramConnectDialogOk() { return strings::text("telegram_connect__dialog_ok"); }

core::LocalizedText characterDiaryToday() { return strings::text("character_diary__today"); }
core::LocalizedText characterDiaryDayEntry() { return strings::text("character_diary__day_entry"); }
core::LocalizedText characterDiaryDayUnreadEntry() { return strings::text("character_diary__day_unread_entry"); }
core::LocalizedText characterDiaryDayStreak() { return strings::text("character_diary__day_streak"); }
// Separate from telegramConnectErrorTitle: the diary and the messenger screen each have their own
// error title.
core::LocalizedText characterDiaryErrorTitle() { return strings::text("character_diary__error_title"); }
core::LocalizedText characterDiaryErrorRetry() { return strings::text("character_diary__error_retry"); }
core::LocalizedText characterDiaryTodayPlaceholderTitle() { return strings::text("character_diary__today_placeholder_title"); }
core::LocalizedText characterDiarySwipeHint() { return strings::text("character_diary__swipe_hint"); }

core::LocalizedText characterDiaryThinkingNow() { return strings::text("character_diary__thinking_now"); }
core::LocalizedText characterDiaryTelegram() { return strings::text("character_diary__telegram"); }
// Has its own key beside the general `Close`, so the diary's close wording can differ from that of
// other close buttons.
core::LocalizedText characterDiaryClose() { return strings::text("character_diary__close"); }
core::LocalizedText settingsFooterCopy() { return strings::text("settings__footer_copy"); }
core::LocalizedText conversationDiaryOpen() { return strings::text("conversation__diary__open"); }
core::LocalizedText loginApple() { return strings::text("login__apple"); }
core::LocalizedText loginGoogle() { return strings::text("login__google"); }
// One waiting text without a provider's name in its arguments, so it has to read well on whichever
// button shows it.
core::LocalizedText loginWaitingForBrowser() { return strings::text("login__waiting_for_browser"); }
// The login error texts take no arguments: the cause is told by the key alone, so a new cause
// needs a new key and accessor.
core::LocalizedText loginErrorNoWindow() { return strings::text("login__error_no_window"); }
core::LocalizedText loginErrorInvalidToken() { return strings::text("login__error_invalid_token"); }
core::LocalizedText loginErrorUnsupportedMethod() { return strings::text("login__error_unsupported_method"); }
core::LocalizedText loginErrorWebCallbackSchemeMissing() { return strings::text("login__error_web_callback_scheme_missing"); }
core::LocalizedText loginErrorWebStateFailed() { return strings::text("login__error_web_state_failed"); }
core::LocalizedText loginErrorWebURLInvalid() { return strings::text("login__error_web_url_invalid"); }
// Unlike the matching titles, the two notes take no character name, so their wording cannot
// address the character.
core::LocalizedText conversationOnboardingCameraOffNote() { return strings::text("conversation__onboarding__camera_off_note"); }
core::LocalizedText conversationOnboardingMicOffNote() { return strings::text("conversation__onboarding__mic_off_note"); }

// The span points into a constant array of literals that lives as long as the program, so callers
// may keep it. The lower-case `strings` holds the data and the capitalised `Strings` the
// accessors; the qualifier is what tells the array from this function.
std::span<const std::string_view> keys() { return strings::keys; }

}  // namespace Strings

// Gives the names as the image loader takes them, without folder prefix or extension. Like the key
// list, the span stays valid for the whole run.
std::span<const std::string_view> imageAssetNames() { return strings::images; }

}  // namespace lumora::ui
