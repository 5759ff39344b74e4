#pragma once

// Lists the signed-in user's managed messenger bots.

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "HTTP/HTTPMethod.h"

namespace lumora::lumoraapi {

struct TelegramManagedBotDto {
    std::string botId;
    std::string botUsername;
    std::string characterId;
    // As the backend names it; only "active" counts as linked.
    std::string status;

    bool operator==(const TelegramManagedBotDto&) const = default;
};

struct TelegramManagedBotsStatusResponse {
    std::vector<TelegramManagedBotDto> bots;

    bool operator==(const TelegramManagedBotsStatusResponse&) const = default;
};

void from_json(const nlohmann::json& json, TelegramManagedBotDto& value);
// Strict: one malformed bot fails the reply.
void from_json(const nlohmann::json& json, TelegramManagedBotsStatusResponse& value);

struct TelegramManagedBotsStatusEndpoint {
    using Output = TelegramManagedBotsStatusResponse;

    http::HTTPMethod method = http::HTTPMethod::get;
    std::string path = "api/agentic-chats/telegram/managed-bots/status";
    bool requiresAuthentication = true;

    TelegramManagedBotsStatusEndpoint() = default;
};

}  // namespace lumora::lumoraapi
