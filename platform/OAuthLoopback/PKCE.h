#pragma once

// Proof Key for Code Exchange (RFC 7636) with the S256 method: a fresh
// verifier per attempt and the challenge the authorization request carries.

#include <string>
#include <string_view>

namespace lumora::platform {

// 32 bytes of the kernel's random source (getrandom) in base64url: 43
// characters. Throws OAuthLoopbackError(randomSourceFailed) without a source.
std::string makeCodeVerifier();

// BASE64URL(SHA-256(ASCII(verifier))).
std::string codeChallengeS256(std::string_view verifier);

}  // namespace lumora::platform
