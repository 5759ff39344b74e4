#pragma once

// Web-socket framing (RFC 6455, sections 5 and 7): encoding of frames, and an
// incremental reader that assembles messages from received bytes with strict
// checks and size caps. Shared by the client task and the local test peer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace lumora::platform::websocketframing {

enum class Opcode : std::uint8_t {
    continuation = 0x0,
    text = 0x1,
    binary = 0x2,
    close = 0x8,
    ping = 0x9,
    pong = 0xA,
};

// Close codes this layer itself uses.
inline constexpr std::uint16_t kNormalClosure = 1000;
inline constexpr std::uint16_t kProtocolError = 1002;
inline constexpr std::uint16_t kInvalidPayload = 1007;
inline constexpr std::uint16_t kMessageTooBig = 1009;

inline constexpr std::size_t kDefaultMaxMessageSize = 16 * 1024 * 1024;

// One frame on the wire. Clients mask (with a fresh key per frame); servers do not.
std::vector<std::uint8_t> encodeFrame(Opcode opcode, std::span<const std::uint8_t> payload, bool fin = true,
                                      std::optional<std::array<std::uint8_t, 4>> maskKey = std::nullopt);

// The payload of a close frame; the reason is cut to fit the 125-byte control-frame limit.
std::vector<std::uint8_t> closePayload(std::uint16_t code, std::span<const std::uint8_t> reason);

// Whether a peer may send `code` in a close frame.
bool isValidReceivedCloseCode(std::uint16_t code);

// Something the reader made of the bytes.
struct Message {
    Opcode opcode = Opcode::text;  // text or binary
    std::vector<std::uint8_t> payload;
};
struct Ping {
    std::vector<std::uint8_t> payload;
};
struct Pong {
    std::vector<std::uint8_t> payload;
};
struct Close {
    std::optional<std::uint16_t> code;  // absent for an empty close frame
    std::vector<std::uint8_t> reason;
};
// The peer broke the protocol; `closeCode` is what to close with.
struct ProtocolViolation {
    std::uint16_t closeCode = kProtocolError;
    std::string reason;
};
struct NeedMoreData {};

using ReadResult = std::variant<NeedMoreData, Message, Ping, Pong, Close, ProtocolViolation>;

class FrameReader {
public:
    // Which side reads: a client requires unmasked frames, a server masked ones.
    enum class Role { client, server };

    explicit FrameReader(Role role, std::size_t maxMessageSize = kDefaultMaxMessageSize)
        : role_(role), maxMessageSize_(maxMessageSize) {}

    void append(std::span<const std::uint8_t> bytes);
    // The next complete item, or NeedMoreData. After a violation it keeps returning it.
    ReadResult next();

    std::size_t bufferedBytes() const noexcept { return buffer_.size() - offset_; }

private:
    ReadResult fail(std::uint16_t code, std::string reason);

    const Role role_;
    const std::size_t maxMessageSize_;
    std::vector<std::uint8_t> buffer_;
    std::size_t offset_ = 0;
    std::optional<Opcode> fragmentedOpcode_;
    std::vector<std::uint8_t> fragments_;
    std::optional<ProtocolViolation> violation_;
};

}  // namespace lumora::platform::websocketframing
