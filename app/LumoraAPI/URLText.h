#pragma once

// Links in backend and stored records are carried as their text, accepted
// only when it forms a URL (a relative reference such as "a/b.png" counts;
// the empty text and text with spaces or stray "%" do not).

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace lumora::lumoraapi {

bool isURLText(std::string_view text);

// The optional member `key` as URL text: absent when missing or null; a value
// that is not a string, or text that is no URL, throws platform::DecodingError.
std::optional<std::string> decodeOptionalURLField(const nlohmann::json& json, std::string_view key);

}  // namespace lumora::lumoraapi
