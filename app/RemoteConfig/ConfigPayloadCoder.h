#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"
#include "RemoteConfig/FeatureConfigKey.h"
#include "RemoteConfig/RawConfigValue.h"

namespace lumora::remoteconfig {

namespace detail {

std::optional<nlohmann::json> parsePayload(std::span<const std::uint8_t> payload);

}  // namespace detail

// Turns a value's JSON payload into the key's value type, and JSON text typed
// by a developer into payload bytes. Stateless and pure; never reports an
// error (running out of memory aside).
class ConfigPayloadCoder {
public:
    // The value the payload holds, decoded as Value (top-level scalars allowed).
    // Flag keys decode nothing. When decoding fails, an optional Value gives a
    // present result holding nothing, any other type an absent result.
    template <class Value>
    std::optional<Value> decode(const PayloadBytes& payload) const {
        if constexpr (isFlagValue<Value>) {
            return std::nullopt;
        } else {
            if (auto json = detail::parsePayload(payload)) {
                // The strict rules of record decoding: a boolean is not a number,
                // 5.5 is not an integer, a number is not a string.
                try {
                    return platform::decodeValue<Value>(*json);
                } catch (const platform::DecodingError&) {
                    // Only means "does not decode".
                }
            }
            if constexpr (isOptionalValue<Value>) {
                return Value();
            } else {
                return std::nullopt;
            }
        }
    }

    // Trims white space and line breaks, parses the text as JSON (fragments
    // allowed) and writes it back compact with sorted keys. Absent for empty
    // or invalid text.
    std::optional<PayloadBytes> payload(std::string_view jsonText) const;

    // The canonical payload of a JSON value: compact, object keys sorted. Every
    // producer of payloads writes through this, so equal values compare equal
    // byte for byte. Absent when the value cannot be written (invalid UTF-8).
    static std::optional<PayloadBytes> encodePayload(const nlohmann::json& value);
};

}  // namespace lumora::remoteconfig
