#pragma once

// Which camera view the call screen starts with; the remote payload is the
// case's integer.

#include <cstdint>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace lumora::remoteconfig {

enum class MobileCamera : std::int64_t { follow = 0, pip = 1 };

inline void to_json(nlohmann::json& json, MobileCamera camera) { json = static_cast<std::int64_t>(camera); }

// Only the integers 0 and 1 decode; anything else falls back to the key's default.
inline void from_json(const nlohmann::json& json, MobileCamera& camera) {
    if (!json.is_number_integer()) throw std::invalid_argument("a camera index is an integer");
    const auto raw = json.get<std::int64_t>();
    if (raw != 0 && raw != 1) throw std::invalid_argument("unknown camera index");
    camera = static_cast<MobileCamera>(raw);
}

}  // namespace lumora::remoteconfig
