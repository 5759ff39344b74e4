#include "LumoraAPI/TelegramUnlinkBotEndpoint.h"

#include "LumoraAPI/PathSegment.h"

namespace lumora::lumoraapi {

TelegramUnlinkBotEndpoint::TelegramUnlinkBotEndpoint(const std::string& botId)
    : path("api/agentic-chats/telegram/managed-bots/" + percentEncodedPathSegment(botId)) {}

}  // namespace lumora::lumoraapi
