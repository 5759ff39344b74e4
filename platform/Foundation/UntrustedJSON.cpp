#include "Foundation/UntrustedJSON.h"

namespace lumora::platform {
namespace {
struct TooDeep {};
}  // namespace

nlohmann::json parseUntrustedJSON(std::span<const std::uint8_t> bytes, std::size_t maxDepth) {
    const auto limit = [maxDepth](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        if ((event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start) &&
            static_cast<std::size_t>(depth) >= maxDepth) {
            throw TooDeep{};
        }
        return true;
    };
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(bytes.begin(), bytes.end(), limit, /*allow_exceptions=*/false);
    } catch (const TooDeep&) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, "",
                            "The given data nests deeper than " + std::to_string(maxDepth) + " levels");
    }
    if (json.is_discarded()) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, "", "The given data was not valid JSON");
    }
    return json;
}

}  // namespace lumora::platform
