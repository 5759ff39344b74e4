#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "RemoteConfig/FeatureConfigKey.h"
#include "RemoteConfig/RawConfigValue.h"

namespace lumora::remoteconfig {

namespace detail {

// Thrown inside decoding when a JSON value does not fit the target type.
class PayloadTypeMismatch : public std::exception {
public:
    const char* what() const noexcept override { return "the payload does not fit the value type"; }
};

// Builtin types decode strictly (a boolean is not a number, 5.5 is not an
// integer, a number is not a string); every other type through its from_json.
template <class T>
T decodeJSON(const nlohmann::json& json) {
    if constexpr (isOptionalValue<T>) {
        if (json.is_null()) return T();
        return T(decodeJSON<typename T::value_type>(json));
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!json.is_boolean()) throw PayloadTypeMismatch();
        return json.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
        if (json.is_number_unsigned()) {
            auto value = json.get<std::uint64_t>();
            if (value > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) throw PayloadTypeMismatch();
            return static_cast<T>(value);
        }
        if (json.is_number_integer()) {
            auto value = json.get<std::int64_t>();
            if (!std::in_range<T>(value)) throw PayloadTypeMismatch();
            return static_cast<T>(value);
        }
        if (json.is_number_float()) {
            // 5.0 is an integer; 5.5 is not.
            double value = json.get<double>();
            if (std::trunc(value) != value || value < static_cast<double>(std::numeric_limits<T>::min()) ||
                value >= std::ldexp(1.0, std::numeric_limits<T>::digits)) {
                throw PayloadTypeMismatch();
            }
            return static_cast<T>(value);
        }
        throw PayloadTypeMismatch();
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!json.is_number()) throw PayloadTypeMismatch();
        return json.get<T>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!json.is_string()) throw PayloadTypeMismatch();
        return json.get<std::string>();
    } else {
        return json.get<T>();
    }
}

std::optional<nlohmann::json> parsePayload(const PayloadBytes& payload);

}  // namespace detail

// Turns a value's JSON payload into the key's value type, and JSON text typed
// by a developer into payload bytes. Stateless and pure; never reports an error.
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
                try {
                    return detail::decodeJSON<Value>(*json);
                } catch (...) {
                    // A value type's own decoding may fail in any way; it only means "does not decode".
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
