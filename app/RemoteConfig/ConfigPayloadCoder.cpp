#include "RemoteConfig/ConfigPayloadCoder.h"

#include <utility>
#include <vector>

#include "Foundation/Whitespace.h"

namespace lumora::remoteconfig {

namespace detail {

std::optional<nlohmann::json> parsePayload(std::span<const std::uint8_t> payload) {
    try {
        return platform::parseJSON(payload);
    } catch (const platform::DecodingError&) {
        return std::nullopt;
    }
}

}  // namespace detail

std::optional<PayloadBytes> ConfigPayloadCoder::payload(std::string_view jsonText) const {
    std::string_view text = platform::trimmedWhitespace(jsonText);
    if (text.empty()) return std::nullopt;
    const auto json = detail::parsePayload(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!json) return std::nullopt;
    return encodePayload(*json);
}

namespace {

// Writing JSON recurses once per level of nesting; deeper documents are refused
// rather than risking the stack.
constexpr std::size_t kMaximumPayloadNesting = 512;

bool nestsWithin(const nlohmann::json& root, std::size_t limit) {
    std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&root, 1}};
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured()) continue;
        if (depth > limit) return false;
        for (const auto& child : *node) pending.emplace_back(&child, depth + 1);
    }
    return true;
}

}  // namespace

std::optional<PayloadBytes> ConfigPayloadCoder::encodePayload(const nlohmann::json& value) {
    if (!nestsWithin(value, kMaximumPayloadNesting)) return std::nullopt;
    try {
        // nlohmann::json keeps object members in a std::map, so they are written in key order.
        std::string text = value.dump();
        return PayloadBytes(text.begin(), text.end());
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace lumora::remoteconfig
