#pragma once

// What a running conversation shows outside the side menu, where the person
// looks (the tray's icon, the pill above the character's head): the screen
// shared with the character, or being shared as it starts, and the
// character's voice muted. Read from the bound conversation's screen-capture
// service and call view model. Main thread only.

#include <functional>
#include <string>

#include "ConcurrencyKit/Token.h"
#include "Core/Media/ScreenRecordingService.h"
#include "MainSession/ConversationComposition.h"

namespace lumora::windowmanagement {

struct ConversationSigns {
    core::ScreenCaptureStatus sharing = core::ScreenCaptureStatus::off;
    bool muted = false;

    bool any() const noexcept { return sharing != core::ScreenCaptureStatus::off || muted; }
    bool operator==(const ConversationSigns&) const = default;
};

// The signs of `composition` now; none without a service or a call view model.
ConversationSigns conversationSigns(const ui::ConversationComposition& composition);

// The words for the signs: "Sharing your screen" or "Starting screen
// share…", and "Muted", joined by " · "; empty without a sign.
std::string conversationSignsText(const ConversationSigns& signs);

// Calls `onChange` after each change of what the signs are read from, until
// the token is released (the sources are held weakly).
concurrencykit::Token observeConversationSigns(const ui::ConversationComposition& composition, std::function<void()> onChange);

}  // namespace lumora::windowmanagement
