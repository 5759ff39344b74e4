#include "WebSocketTask/WebSocketHandshake.h"

#include <openssl/sha.h>

#include "Foundation/Base64.h"

namespace lumora::platform::websockethandshake {

std::string makeKey(const std::array<std::uint8_t, 16>& nonce) { return encodeBase64(std::span(nonce)); }

std::string acceptValue(std::string_view key) {
    std::string input(key);
    input += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    std::array<std::uint8_t, SHA_DIGEST_LENGTH> digest{};
    SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest.data());
    return encodeBase64(std::span(digest));
}

ServerAnswer checkServerAnswer(std::string_view headText, std::string_view key) {
    ServerAnswer answer;
    answer.head = parseHead(headText);
    const auto status = answer.head ? statusCode(*answer.head) : std::nullopt;
    if (!status) {
        answer.head.reset();
        return answer;
    }
    answer.status = *status;
    if (*status != 101) {
        answer.verdict = ServerAnswer::Verdict::refused;
    } else if (!answer.head->hasToken("Upgrade", "websocket") || !answer.head->hasToken("Connection", "upgrade") ||
               answer.head->value("Sec-WebSocket-Accept") != acceptValue(key)) {
        answer.verdict = ServerAnswer::Verdict::invalidUpgrade;
    } else {
        answer.verdict = ServerAnswer::Verdict::upgraded;
    }
    return answer;
}

}  // namespace lumora::platform::websockethandshake
