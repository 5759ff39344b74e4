#include "RemoteConfig/ConfigPayloadCoder.h"

#include <utility>
#include <vector>

#include <array>

namespace lumora::remoteconfig {

namespace {

// Length of the white space or line break that starts `text`, or 0.
std::size_t leadingSpace(std::string_view text) {
    if (text.empty()) return 0;
    unsigned char c = static_cast<unsigned char>(text[0]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    // The Unicode white space and line separators, in UTF-8.
    static constexpr std::array<std::string_view, 18> wide = {
        "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
        "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
        "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    };
    for (std::string_view space : wide) {
        if (text.starts_with(space)) return space.size();
    }
    if (text.starts_with("\xE3\x80\x80")) return 3;
    return 0;
}

std::size_t trailingSpace(std::string_view text) {
    for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
        if (leadingSpace(text.substr(text.size() - length)) == length) return length;
    }
    return 0;
}

std::string_view trimmed(std::string_view text) {
    while (std::size_t n = leadingSpace(text)) text.remove_prefix(n);
    while (std::size_t n = trailingSpace(text)) text.remove_suffix(n);
    return text;
}

}  // namespace

namespace detail {

std::optional<nlohmann::json> parsePayload(const PayloadBytes& payload) {
    nlohmann::json json = nlohmann::json::parse(payload.begin(), payload.end(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) return std::nullopt;
    return json;
}

}  // namespace detail

std::optional<PayloadBytes> ConfigPayloadCoder::payload(std::string_view jsonText) const {
    std::string_view text = trimmed(jsonText);
    if (text.empty()) return std::nullopt;
    nlohmann::json json = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) return std::nullopt;
    return encodePayload(json);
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
