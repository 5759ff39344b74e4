#pragma once

// One page of a character's diary, newest first, with a cursor to older pages.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "HTTP/HTTPMethod.h"

namespace lumora::lumoraapi {

struct DiaryListRequest {
    std::optional<std::int64_t> limit;
    // The previous page's "next_before", sent back unchanged.
    std::optional<std::string> before;

    bool operator==(const DiaryListRequest&) const = default;
};

// "limit" and "before" only when present.
void to_json(nlohmann::json& json, const DiaryListRequest& value);

// Carried as the backend sends it: markup, dates and addresses unparsed.
struct DiaryEntryResponse {
    std::string id;
    std::string title;
    std::string body;
    std::string emoji;
    std::optional<std::string> imageUrl;
    bool read = false;
    // ISO 8601 text.
    std::string createdAt;

    bool operator==(const DiaryEntryResponse&) const = default;
};

struct DiaryListResponse {
    std::string personaId;
    std::vector<DiaryEntryResponse> entries;
    bool hasMore = false;
    std::optional<std::string> nextBefore;

    bool operator==(const DiaryListResponse&) const = default;
};

// Strict: one malformed entry fails the whole page.
void from_json(const nlohmann::json& json, DiaryEntryResponse& value);
void from_json(const nlohmann::json& json, DiaryListResponse& value);

struct DiaryListEndpoint {
    using Input = DiaryListRequest;
    using Output = DiaryListResponse;

    DiaryListRequest input;
    http::HTTPMethod method = http::HTTPMethod::get;
    std::string path;
    bool requiresAuthentication = true;

    DiaryListEndpoint(const std::string& characterId, std::optional<std::int64_t> limit,
                      std::optional<std::string> before);
};

}  // namespace lumora::lumoraapi
