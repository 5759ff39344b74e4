#pragma once

// JSON from the network is parsed with a nesting limit: the parser itself is
// iterative, but copying, comparing and walking a document recurse, so a few
// hundred kilobytes of "[[[[" could otherwise exhaust the stack later.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"

namespace lumora::platform {

inline constexpr std::size_t kMaxUntrustedJSONDepth = 256;

// Like parseJSON, and a DecodingError (dataCorrupted) when arrays and objects
// nest deeper than `maxDepth`.
nlohmann::json parseUntrustedJSON(std::span<const std::uint8_t> bytes, std::size_t maxDepth = kMaxUntrustedJSONDepth);
nlohmann::json parseUntrustedJSON(std::string_view text, std::size_t maxDepth = kMaxUntrustedJSONDepth);

template <class T>
T decodeUntrustedJSON(std::span<const std::uint8_t> bytes) {
    return decodeValue<T>(parseUntrustedJSON(bytes));
}

}  // namespace lumora::platform
