/*
 * Makes the random verifier kept for the token request and the SHA-256 challenge derived from it
 * for the browser's address.
 */
#include "OAuthLoopback/PKCE.h"

#include <openssl/sha.h>

#include <array>

#include "Foundation/RandomToken.h"
#include "OAuthLoopback/OAuthLoopbackError.h"

namespace lumora::platform {

std::string makeCodeVerifier() {
    std::array<std::uint8_t, 32> bytes{};
    if (!fillSecureRandom(bytes)) throw OAuthLoopbackError(OAuthLoopbackError::randomSourceFailed);
    // 256 bits at six per character make 43 characters, the last one partly filled.
    return encodeBase64URL(bytes);
}

std::string codeChallengeS256(std::string_view verifier) {
    std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
    ::SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
    return encodeBase64URL(digest);
}

}  // namespace lumora::platform
