#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::platform {

// Why a text is not strict Base64.
enum class Base64Error {
    wrongLength,       // not a multiple of four characters
    outsideAlphabet,   // a character that is neither in the alphabet nor "=" (white space and line breaks too)
    misplacedPadding,  // "=" anywhere but the last one or two places of the last group
};

// The standard alphabet (A-Z, a-z, 0-9, "+", "/"), padded with "=" to a
// multiple of four characters, on one line.
std::string encodeBase64(std::span<const std::uint8_t> bytes);
std::string encodeBase64(std::string_view bytes);

// The bytes of strict Base64 text, the form `encodeBase64` writes; nothing for
// any other text, with the reason in `error` when one is given. The unused low
// bits of a padded group's last character are not checked.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text, Base64Error* error = nullptr);

}  // namespace lumora::platform
