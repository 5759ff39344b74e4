#include "LumoraAPI/TelegramUnlinkBotEndpoint.h"

#include "Foundation/URLComponents.h"

namespace lumora::lumoraapi {

TelegramUnlinkBotEndpoint::TelegramUnlinkBotEndpoint(const std::string& botId)
    : path("api/agentic-chats/telegram/managed-bots/" + platform::percentEncodedPathSegment(botId)) {}

}  // namespace lumora::lumoraapi
