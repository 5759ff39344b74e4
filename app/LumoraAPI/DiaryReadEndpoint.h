#pragma once

// Marks diary entries as read and returns the new unread count.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "HTTP/HTTPMethod.h"

namespace lumora::lumoraapi {

struct DiaryReadRequest {
    std::vector<std::string> ids;

    bool operator==(const DiaryReadRequest&) const = default;
};

// {"ids": [...]}, an empty list included.
void to_json(nlohmann::json& json, const DiaryReadRequest& value);

struct DiaryReadResponse {
    std::string personaId;
    std::int64_t unreadCount = 0;

    bool operator==(const DiaryReadResponse&) const = default;
};

void from_json(const nlohmann::json& json, DiaryReadResponse& value);

struct DiaryReadEndpoint {
    using Input = DiaryReadRequest;
    using Output = DiaryReadResponse;

    DiaryReadRequest input;
    http::HTTPMethod method = http::HTTPMethod::post;
    std::string path;
    bool requiresAuthentication = true;
    // Marking the same entries read twice leaves them read.
    bool idempotent = true;

    DiaryReadEndpoint(const std::string& characterId, std::vector<std::string> ids);
};

}  // namespace lumora::lumoraapi
