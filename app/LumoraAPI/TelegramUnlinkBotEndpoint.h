#pragma once

// Removes one managed messenger bot.

#include <string>

#include "HTTP/HTTPMethod.h"

namespace lumora::lumoraapi {

struct TelegramUnlinkBotEndpoint {
    http::HTTPMethod method = http::HTTPMethod::delete_;
    std::string path;
    bool requiresAuthentication = true;

    explicit TelegramUnlinkBotEndpoint(const std::string& botId);
};

}  // namespace lumora::lumoraapi
