#include "UI/KitStrings.h"

#include <array>

#include "UI/Strings.h"

namespace lumora::ui::KitStrings {

namespace {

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

core::LocalizedText kitText(std::size_t index) { return core::LocalizedText{std::string(kKeys[index]), &stringTable(), {}}; }

}  // namespace

core::LocalizedText connectionFailedTitle() { return kitText(0); }
core::LocalizedText connectionErrorMessage() { return kitText(1); }
core::LocalizedText connectionFailedRetry() { return kitText(2); }
core::LocalizedText micPermissionHeadline() { return kitText(3); }
core::LocalizedText composerNoAudioInput() { return kitText(9); }
core::LocalizedText micPermissionAction() { return kitText(4); }
core::LocalizedText deleteAccountTitle() { return kitText(5); }
core::LocalizedText deleteAccountMessage() { return kitText(6); }
core::LocalizedText dialogCancel() { return kitText(7); }
core::LocalizedText deleteAccountConfirm() { return kitText(8); }

std::span<const std::string_view> keys() { return kKeys; }

}  // namespace lumora::ui::KitStrings
