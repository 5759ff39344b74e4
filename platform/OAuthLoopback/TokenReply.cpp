/*
 * Reads the token endpoint's reply: the status is judged first, then the body. Parsing failures
 * inside become an OAuthLoopbackError or, for a refused exchange, an empty provider code.
 */
#include "OAuthLoopback/TokenReply.h"

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"
#include "Foundation/UntrustedJSON.h"
#include "OAuthLoopback/OAuthLoopbackError.h"

namespace lumora::platform {

namespace tokenreply {

// A provider's error code is a short token of its protocol; anything else is not repeated.
std::string errorCode(std::span<const std::uint8_t> body) {
    try {
        const nlohmann::json json = parseUntrustedJSON(body);
        if (!json.is_object()) return {};
        const auto code = decodeOptionalField<std::string>(json, "error");
        // The code ends up in the error's message, so an overlong one or one like "has spaces <b>"
        // is dropped whole, not trimmed.
        if (!code || code->empty() || code->size() > 64) return {};
        for (char c : *code) {
            const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                                 c == '-' || c == '.';
            if (!allowed) return {};
        }
        return *code;
    } catch (const DecodingError&) {
        return {};
    }
}

}  // namespace tokenreply

TokenReply decodeTokenReply(int status, std::span<const std::uint8_t> body) {
    // A 500 with an HTML page still ends as tokenRejected, since errorCode swallows the decoding
    // failure.
    if (status < 200 || status > 299) throw OAuthLoopbackError(OAuthLoopbackError::tokenRejected, tokenreply::errorCode(body));
    try {
        const nlohmann::json json = parseUntrustedJSON(body);
        if (!json.is_object()) throw OAuthLoopbackError(OAuthLoopbackError::badTokenReply);
        TokenReply reply;
        // A missing field and a JSON null both leave the token absent; a number is a decoding
        // error and ends as badTokenReply.
        reply.idToken = decodeOptionalField<std::string>(json, "id_token");
        if (reply.idToken && reply.idToken->empty()) throw OAuthLoopbackError(OAuthLoopbackError::badTokenReply);
        return reply;
    } catch (const DecodingError&) {
        throw OAuthLoopbackError(OAuthLoopbackError::badTokenReply);
    }
}

}  // namespace lumora::platform
