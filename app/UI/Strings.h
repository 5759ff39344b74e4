#pragma once

// The UI module's texts: its string table (resources/Localizable.json,
// compiled in) and one accessor per text the shared views show. A missing
// key shows its arguments alone.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "CoreBase/StringTable.h"

namespace lumora::ui {

const core::StringTable& stringTable();

namespace Strings {

// `key` is the push-to-talk key as shown (callers ask only when it is not empty).
core::LocalizedText composerClickOrHoldKeyToTalk(std::string key);
// The talk button's tooltip when the talk key shows as nothing.
core::LocalizedText composerClickOrHoldToTalk();
// The listening status when there is nothing else to show.
core::LocalizedText composerListening();
// The send button's accessibility label.
core::LocalizedText sendContentDescription();
// The loading overlay's accessible name.
core::LocalizedText characterLoadLoading();
// The alert after screen recording was refused.
core::LocalizedText screenRecordingPermissionTitle();
core::LocalizedText screenRecordingPermissionMessage();
core::LocalizedText screenRecordingOpenSystemSettings();
// The birth date as shown, then the whole years since.
core::LocalizedText characterDiaryBirthday(std::string birthDate, std::int64_t years);
core::LocalizedText characterDiaryOwnerLabel(std::string ownerName);
core::LocalizedText characterDiaryNewEntries(std::int64_t count);
core::LocalizedText conversationOnboardingCameraOffTitle(std::string characterName);
core::LocalizedText conversationOnboardingMicOffTitle(std::string characterName);
core::LocalizedText conversationOnboardingTelegramTitle(std::string characterName);
core::LocalizedText telegramConnectTitle(std::string characterName);
// The close button's accessibility label.
core::LocalizedText close();
// The banner dismiss button's accessibility label.
core::LocalizedText bannerDismiss();
// The seasonal banner's title and subtitle, and the pumpkin switch's state captions.
core::LocalizedText halloweenTitle();
core::LocalizedText halloweenBannerSubtitle();
core::LocalizedText halloweenToggleOn();
core::LocalizedText halloweenToggleOff();
// The diary card's accessibility hint, the reveal button's text and its badge.
core::LocalizedText characterDiaryOpenEntry();
core::LocalizedText characterDiaryReveal();
core::LocalizedText characterDiaryNew();
core::LocalizedText characterDiaryDaysTogether();
core::LocalizedText characterDiaryDaysStreak();
// The two lines of the side menu's new-entry lettering.
core::LocalizedText conversationDiaryNew();
core::LocalizedText conversationDiaryEntry();
// The messenger connection screen and its alert.
core::LocalizedText telegramConnectSubtitle();
core::LocalizedText telegramConnectConnectButton();
core::LocalizedText telegramConnectOpenButton();
core::LocalizedText telegramConnectFooter();
core::LocalizedText telegramConnectErrorTitle();
core::LocalizedText telegramConnectErrorMessage();
core::LocalizedText telegramConnectDialogOk();
// The diary's week calendar and day pages.
core::LocalizedText characterDiaryToday();
// What a screen reader says of a calendar day besides its date.
core::LocalizedText characterDiaryDayEntry();
core::LocalizedText characterDiaryDayUnreadEntry();
core::LocalizedText characterDiaryDayStreak();
core::LocalizedText characterDiaryErrorTitle();
core::LocalizedText characterDiaryErrorRetry();
core::LocalizedText characterDiaryTodayPlaceholderTitle();
core::LocalizedText characterDiarySwipeHint();
// The diary window: the panel's thought caption and messenger chip, the
// detail's close button and copy menu, the side-menu header's name.
core::LocalizedText characterDiaryThinkingNow();
core::LocalizedText characterDiaryTelegram();
core::LocalizedText characterDiaryClose();
core::LocalizedText settingsFooterCopy();
core::LocalizedText conversationDiaryOpen();

// The sign-in buttons.
core::LocalizedText loginApple();
core::LocalizedText loginGoogle();
core::LocalizedText loginWaitingForBrowser();
core::LocalizedText loginErrorNoWindow();
core::LocalizedText loginErrorInvalidToken();
core::LocalizedText loginErrorUnsupportedMethod();
core::LocalizedText loginErrorWebCallbackSchemeMissing();
core::LocalizedText loginErrorWebStateFailed();
core::LocalizedText loginErrorWebURLInvalid();
// The second lines of the camera and microphone spotlights.
core::LocalizedText conversationOnboardingCameraOffNote();
core::LocalizedText conversationOnboardingMicOffNote();

// Every key an accessor uses.
std::span<const std::string_view> keys();

}  // namespace Strings

// The names of the module's images (Qt resources of UIWidgets under :/UI/images/).
std::span<const std::string_view> imageAssetNames();

}  // namespace lumora::ui
