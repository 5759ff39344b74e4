#pragma once

// The token endpoint's answer to the code exchange, read strictly: a 2xx
// JSON object whose "id_token", when present, is a non-empty string. The
// reply is outside input; nothing of it reaches a log.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace lumora::platform {

struct TokenReply {
    // Absent when the provider sent none.
    std::optional<std::string> idToken;
};

// Throws OAuthLoopbackError: tokenRejected (with the provider's "error" when
// the body names one) for a status outside 2xx, badTokenReply for a body
// that is not such an object.
TokenReply decodeTokenReply(int status, std::span<const std::uint8_t> body);

}  // namespace lumora::platform
