#pragma once

// The diary's unread count, the character's current thought, the days spent
// together and the streak.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "HTTP/HTTPMethod.h"

namespace lumora::lumoraapi {

struct DiarySummaryRequest {
    std::string timeZoneIdentifier;

    bool operator==(const DiarySummaryRequest&) const = default;
};

// {"tz": ...}.
void to_json(nlohmann::json& json, const DiarySummaryRequest& value);

struct DiaryCurrentThoughtResponse {
    std::string title;
    std::string emoji;

    bool operator==(const DiaryCurrentThoughtResponse&) const = default;
};

struct DiarySummaryResponse {
    std::string personaId;
    std::int64_t unreadCount = 0;
    std::optional<DiaryCurrentThoughtResponse> currentThought;
    std::int64_t daysTogether = 0;
    std::optional<std::int64_t> streak;

    bool operator==(const DiarySummaryResponse&) const = default;
};

void from_json(const nlohmann::json& json, DiaryCurrentThoughtResponse& value);
void from_json(const nlohmann::json& json, DiarySummaryResponse& value);

struct DiarySummaryEndpoint {
    using Input = DiarySummaryRequest;
    using Output = DiarySummaryResponse;

    DiarySummaryRequest input;
    http::HTTPMethod method = http::HTTPMethod::get;
    std::string path;
    bool requiresAuthentication = true;

    DiarySummaryEndpoint(const std::string& characterId, std::string timeZoneIdentifier);
};

}  // namespace lumora::lumoraapi
