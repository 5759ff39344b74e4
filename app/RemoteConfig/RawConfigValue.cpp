#include "RemoteConfig/RawConfigValue.h"

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lumora::remoteconfig {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(const PayloadBytes& bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        text += kAlphabet[(group >> 18) & 63];
        text += kAlphabet[(group >> 12) & 63];
        text += kAlphabet[(group >> 6) & 63];
        text += kAlphabet[group & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t group = std::uint32_t{bytes[i]} << 16;
        if (rest == 2) group |= std::uint32_t{bytes[i + 1]} << 8;
        text += kAlphabet[(group >> 18) & 63];
        text += kAlphabet[(group >> 12) & 63];
        text += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

// Strict: padded, standard alphabet, nothing else (not even line breaks).
std::optional<PayloadBytes> base64Decode(std::string_view text) {
    static const std::array<std::int8_t, 256> values = [] {
        std::array<std::int8_t, 256> table{};
        table.fill(-1);
        for (std::size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
        return table;
    }();
    if (text.size() % 4 != 0) return std::nullopt;
    PayloadBytes bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int padding = 0;
        if (last && text[i + 3] == '=') padding = text[i + 2] == '=' ? 2 : 1;
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            std::int8_t value = 0;
            if (j < 4 - static_cast<std::size_t>(padding)) {
                value = values[static_cast<unsigned char>(text[i + j])];
                if (value < 0) return std::nullopt;
            }
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        bytes.push_back(static_cast<std::uint8_t>(group >> 16));
        if (padding < 2) bytes.push_back(static_cast<std::uint8_t>(group >> 8));
        if (padding < 1) bytes.push_back(static_cast<std::uint8_t>(group));
    }
    return bytes;
}

}  // namespace

void to_json(nlohmann::json& json, const RawConfigValue& value) {
    json = nlohmann::json::object();
    json["enabled"] = value.enabled;
    if (value.variant) json["variant"] = *value.variant;
    if (value.payload) json["payload"] = base64Encode(*value.payload);
}

void from_json(const nlohmann::json& json, RawConfigValue& value) {
    if (!json.is_object()) throw RawConfigValueFormatError("a raw value must be a JSON object");
    auto enabled = json.find("enabled");
    if (enabled == json.end() || !enabled->is_boolean()) throw RawConfigValueFormatError("\"enabled\" must be a boolean");

    RawConfigValue decoded;
    decoded.enabled = enabled->get<bool>();
    if (auto variant = json.find("variant"); variant != json.end() && !variant->is_null()) {
        if (!variant->is_string()) throw RawConfigValueFormatError("\"variant\" must be a string");
        decoded.variant = variant->get<std::string>();
    }
    if (auto payload = json.find("payload"); payload != json.end() && !payload->is_null()) {
        if (!payload->is_string()) throw RawConfigValueFormatError("\"payload\" must be base64 text");
        auto bytes = base64Decode(payload->get_ref<const std::string&>());
        if (!bytes) throw RawConfigValueFormatError("\"payload\" is not valid base64");
        decoded.payload = std::move(*bytes);
    }
    value = std::move(decoded);
}

}  // namespace lumora::remoteconfig
