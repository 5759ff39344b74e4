/*
 * Gives each text of the kit a function that returns its fixed key together with the UI module's
 * string table. Callers turn the result into words with resolved(), as the screen recording alert
 * does for its cancel button. The same keys are also published as a list.
 */
#include "UI/KitStrings.h"

#include <array>

#include "UI/Strings.h"

namespace lumora::ui::KitStrings {

namespace {

// Kept in step by hand with the literals in the functions below. An eleventh key does not compile
// until the size is raised; a key removed without lowering the size leaves an empty entry at the
// end.
constexpr std::array<std::string_view, 10> kKeys = {
    "conversation__connection_failed__title",
    "connection__error_message",
    "conversation__connection_failed__retry",
    "conversation__banner__mic_permission_headline",
    "conversation__banner__mic_permission_action",
    "settings__delete_account_dialog_title",
    "settings__delete_account_dialog_message",
    "settings__dialog_cancel",
    "settings__delete_account_dialog_confirm",
    "composer__no_audio_input",
};

// The key is copied into the text but the table is held by address, so the table must outlive the
// texts made from it.
core::LocalizedText kitText(std::string_view key) { return core::LocalizedText{std::string(key), &stringTable(), {}}; }

}  // namespace

core::LocalizedText connectionFailedTitle() { return kitText("conversation__connection_failed__title"); }
core::LocalizedText connectionErrorMessage() { return kitText("connection__error_message"); }
core::LocalizedText connectionFailedRetry() { return kitText("conversation__connection_failed__retry"); }
core::LocalizedText micPermissionHeadline() { return kitText("conversation__banner__mic_permission_headline"); }
core::LocalizedText composerNoAudioInput() { return kitText("composer__no_audio_input"); }
core::LocalizedText micPermissionAction() { return kitText("conversation__banner__mic_permission_action"); }
core::LocalizedText deleteAccountTitle() { return kitText("settings__delete_account_dialog_title"); }
core::LocalizedText deleteAccountMessage() { return kitText("settings__delete_account_dialog_message"); }
core::LocalizedText dialogCancel() { return kitText("settings__dialog_cancel"); }
core::LocalizedText deleteAccountConfirm() { return kitText("settings__delete_account_dialog_confirm"); }

// A view of the static array, valid for the whole run of the program.
std::span<const std::string_view> keys() { return kKeys; }

}  // namespace lumora::ui::KitStrings
