#pragma once

// Unguessable tokens (sign-in states, PKCE verifiers): bytes of the kernel's
// secure random source (getrandom) written in base64url without padding.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace lumora::platform {

// Base64url (RFC 4648 section 5) without "=" padding.
std::string encodeBase64URL(std::span<const std::uint8_t> bytes);

// Fills `bytes` from the secure random source; false when there is none.
bool fillSecureRandom(std::span<std::uint8_t> bytes);

// `byteCount` random bytes in base64url; throws std::runtime_error without a random source.
std::string randomBase64URLToken(std::size_t byteCount);

}  // namespace lumora::platform
