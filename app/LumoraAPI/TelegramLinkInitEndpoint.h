#pragma once

// Starts linking a character to a managed messenger bot.

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "HTTP/HTTPMethod.h"

namespace lumora::lumoraapi {

struct TelegramLinkInitRequest {
    std::string characterId;

    explicit TelegramLinkInitRequest(std::string characterId = {}) : characterId(std::move(characterId)) {}

    bool operator==(const TelegramLinkInitRequest&) const = default;
};

// {"characterId": ...}.
void to_json(nlohmann::json& json, const TelegramLinkInitRequest& value);

struct TelegramLinkInitResponse {
    // Text; the facade parses it as a URL. The key ends in "Url".
    std::string deepLinkUrl;
    std::string suggestedUsername;
    std::string suggestedName;
    std::string linkToken;

    bool operator==(const TelegramLinkInitResponse&) const = default;
};

// All four keys required.
void from_json(const nlohmann::json& json, TelegramLinkInitResponse& value);

struct TelegramLinkInitEndpoint {
    using Input = TelegramLinkInitRequest;
    using Output = TelegramLinkInitResponse;

    TelegramLinkInitRequest input;
    http::HTTPMethod method = http::HTTPMethod::post;
    std::string path = "api/agentic-chats/telegram/managed-bots/init";
    bool requiresAuthentication = true;

    explicit TelegramLinkInitEndpoint(std::string characterId) : input(std::move(characterId)) {}
};

}  // namespace lumora::lumoraapi
