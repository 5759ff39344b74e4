#pragma once

// What a character's voice session starts from: the backend's
// "api/voice/session" with the signed-in user's token and the app's language,
// version and platform, push to talk, ten attempts with back-off; or, in a
// developer build told so, a direct voice-agent address (no start request).

#include <optional>
#include <string>

#include "PipecatConversationProvider/ConversationStartConfiguration.h"

namespace lumora::core {
struct AppConfig;
struct SystemInfo;
}  // namespace lumora::core

namespace lumora::ui {

// `developmentAddress` is developmentVoiceAgentURL()'s answer; with one, the
// connection is that address plus "ws/<character>_<fresh UUID>".
pipecatconversationprovider::ConversationStartConfiguration voiceSessionConfiguration(
    const core::AppConfig& config, const core::SystemInfo& system, const std::optional<std::string>& developmentAddress,
    const std::string& characterId, const std::string& sessionToken);

}  // namespace lumora::ui
