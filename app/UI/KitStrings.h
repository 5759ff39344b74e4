#pragma once

// The texts of the conversation kit's views: the connection-failed banner,
// the microphone banner, the account deletion alert and the composer chip (UI module's table).

#include <span>
#include <string_view>

#include "CoreBase/StringTable.h"

namespace lumora::ui::KitStrings {

core::LocalizedText connectionFailedTitle();
core::LocalizedText connectionErrorMessage();
core::LocalizedText connectionFailedRetry();
core::LocalizedText micPermissionHeadline();
core::LocalizedText micPermissionAction();
core::LocalizedText deleteAccountTitle();
core::LocalizedText deleteAccountMessage();
core::LocalizedText dialogCancel();
core::LocalizedText deleteAccountConfirm();
core::LocalizedText composerNoAudioInput();

// Every key above.
std::span<const std::string_view> keys();

}  // namespace lumora::ui::KitStrings
