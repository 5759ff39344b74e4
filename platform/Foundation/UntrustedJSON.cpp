/*
 * Enforces the nesting limit while the parser runs: the callback throws a private exception at the
 * first bracket past the limit, and the catch turns it into a DecodingError.
 */
#include "Foundation/UntrustedJSON.h"

namespace lumora::platform {
namespace {
struct TooDeep {};
}  // namespace

nlohmann::json parseUntrustedJSON(std::span<const std::uint8_t> bytes, std::size_t maxDepth) {
    const auto limit = [maxDepth](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        if ((event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start) &&
            static_cast<std::size_t>(depth) >= maxDepth) {
            // The outermost container arrives with depth 0, so a limit of 2 admits [[1]] and stops
            // at a third opening bracket.
            throw TooDeep{};
        }
        return true;
    };
    try {
        return jsoncoding::parseDocument(bytes, limit);
    } catch (const TooDeep&) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, "",
                            "The given data nests deeper than " + std::to_string(maxDepth) + " levels");
    }
}

nlohmann::json parseUntrustedJSON(std::string_view text, std::size_t maxDepth) {
    return parseUntrustedJSON(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), maxDepth);
}

}  // namespace lumora::platform
