#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace lumora::remoteconfig {

// UTF-8 JSON text of a setting's value, as bytes.
using PayloadBytes = std::vector<std::uint8_t>;

// The untyped value of one key as a remote source or an override holds it.
// An absent variant differs from an empty one, and an absent payload from a
// present payload of zero bytes.
struct RawConfigValue {
    bool enabled = false;
    std::optional<std::string> variant;
    std::optional<PayloadBytes> payload;

    bool operator==(const RawConfigValue&) const = default;
};

// Raised by `from_json` for a raw value that is not in the stored form.
class RawConfigValueFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The stored JSON form: {"enabled": bool, "variant": text, "payload": base64 text};
// "variant" and "payload" are written only when present. Reading requires
// "enabled", accepts the other two as absent or null and ignores other keys.
void to_json(nlohmann::json& json, const RawConfigValue& value);
// Throws RawConfigValueFormatError.
void from_json(const nlohmann::json& json, RawConfigValue& value);

}  // namespace lumora::remoteconfig
