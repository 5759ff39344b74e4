#include "LumoraAPI/URLText.h"

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"
#include "Foundation/URLComponents.h"

namespace lumora::lumoraapi {

bool isURLText(std::string_view text) {
    return !text.empty() && platform::URLComponents::parse(text).has_value();
}

std::optional<std::string> decodeOptionalURLField(const nlohmann::json& json, std::string_view key) {
    std::optional<std::string> text = platform::decodeOptionalField<std::string>(json, key);
    if (text && !isURLText(*text)) {
        throw platform::DecodingError(platform::DecodingError::Kind::dataCorrupted, std::string(key),
                                      "Invalid URL string.");
    }
    return text;
}

}  // namespace lumora::lumoraapi
