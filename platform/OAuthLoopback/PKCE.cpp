#include "OAuthLoopback/PKCE.h"

#include <openssl/sha.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "Foundation/Base64.h"
#include "OAuthLoopback/OAuthLoopbackError.h"

namespace lumora::platform {

std::string encodeBase64URL(std::span<const std::uint8_t> bytes) {
    std::string text = encodeBase64(bytes);
    std::replace(text.begin(), text.end(), '+', '-');
    std::replace(text.begin(), text.end(), '/', '_');
    while (!text.empty() && text.back() == '=') text.pop_back();
    return text;
}

std::string makeCodeVerifier() {
    std::array<std::uint8_t, 32> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw OAuthLoopbackError(OAuthLoopbackError::randomSourceFailed);
        }
        filled += static_cast<std::size_t>(got);
    }
    return encodeBase64URL(bytes);
}

std::string codeChallengeS256(std::string_view verifier) {
    std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
    ::SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
    return encodeBase64URL(digest);
}

}  // namespace lumora::platform
