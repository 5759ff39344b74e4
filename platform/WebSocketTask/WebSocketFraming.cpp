#include "WebSocketTask/WebSocketFraming.h"

#include <algorithm>
#include <string_view>

#include "Foundation/Utf8.h"

namespace lumora::platform::websocketframing {

std::vector<std::uint8_t> encodeFrame(Opcode opcode, std::span<const std::uint8_t> payload, bool fin,
                                      std::optional<std::array<std::uint8_t, 4>> maskKey) {
    std::vector<std::uint8_t> frame;
    frame.reserve(payload.size() + 14);
    frame.push_back(static_cast<std::uint8_t>((fin ? 0x80 : 0x00) | static_cast<std::uint8_t>(opcode)));
    const std::uint8_t maskBit = maskKey ? 0x80 : 0x00;
    const std::uint64_t length = payload.size();
    if (length < 126) {
        frame.push_back(static_cast<std::uint8_t>(maskBit | length));
    } else if (length <= 0xFFFF) {
        frame.push_back(maskBit | 126);
        frame.push_back(static_cast<std::uint8_t>(length >> 8));
        frame.push_back(static_cast<std::uint8_t>(length));
    } else {
        frame.push_back(maskBit | 127);
        for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<std::uint8_t>(length >> shift));
    }
    if (!maskKey) {
        frame.insert(frame.end(), payload.begin(), payload.end());
        return frame;
    }
    frame.insert(frame.end(), maskKey->begin(), maskKey->end());
    for (std::size_t i = 0; i < payload.size(); ++i) frame.push_back(payload[i] ^ (*maskKey)[i % 4]);
    return frame;
}

std::vector<std::uint8_t> closePayload(std::uint16_t code, std::span<const std::uint8_t> reason) {
    std::vector<std::uint8_t> payload{static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)};
    std::size_t keep = std::min<std::size_t>(reason.size(), 123);
    // Never cut a UTF-8 sequence in two.
    while (keep > 0 && keep < reason.size() && (reason[keep] & 0xC0) == 0x80) --keep;
    payload.insert(payload.end(), reason.begin(), reason.begin() + static_cast<std::ptrdiff_t>(keep));
    return payload;
}

bool isValidReceivedCloseCode(std::uint16_t code) {
    if (code >= 3000 && code <= 4999) return true;
    switch (code) {
    case 1000: case 1001: case 1002: case 1003: case 1007: case 1008: case 1009: case 1010: case 1011:
    case 1012: case 1013: case 1014:
        return true;
    default:
        return false;
    }
}

void FrameReader::append(std::span<const std::uint8_t> bytes) {
    if (violation_) return;
    if (offset_ > 0 && offset_ == buffer_.size()) {
        buffer_.clear();
        offset_ = 0;
    } else if (offset_ > 64 * 1024 && offset_ * 2 > buffer_.size()) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(offset_));
        offset_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

ReadResult FrameReader::fail(std::uint16_t code, std::string reason) {
    violation_ = ProtocolViolation{code, std::move(reason)};
    buffer_.clear();
    offset_ = 0;
    fragments_.clear();
    return *violation_;
}

ReadResult FrameReader::next() {
    for (;;) {
        if (violation_) return *violation_;
        const std::size_t available = buffer_.size() - offset_;
        const std::uint8_t* p = buffer_.data() + offset_;
        if (available < 2) return NeedMoreData{};
        const bool fin = (p[0] & 0x80) != 0;
        if ((p[0] & 0x70) != 0) return fail(kProtocolError, "reserved bits set");
        const std::uint8_t rawOpcode = p[0] & 0x0F;
        const bool masked = (p[1] & 0x80) != 0;
        std::uint64_t length = p[1] & 0x7F;
        std::size_t header = 2;
        if (length == 126) {
            if (available < 4) return NeedMoreData{};
            length = (std::uint64_t{p[2]} << 8) | p[3];
            if (length < 126) return fail(kProtocolError, "length not minimally encoded");
            header = 4;
        } else if (length == 127) {
            if (available < 10) return NeedMoreData{};
            length = 0;
            for (int i = 2; i < 10; ++i) length = (length << 8) | p[i];
            if (length >> 63) return fail(kProtocolError, "length out of range");
            if (length <= 0xFFFF) return fail(kProtocolError, "length not minimally encoded");
            header = 10;
        }
        const bool control = (rawOpcode & 0x08) != 0;
        if (rawOpcode != 0x0 && rawOpcode != 0x1 && rawOpcode != 0x2 && rawOpcode != 0x8 && rawOpcode != 0x9 &&
            rawOpcode != 0xA) {
            return fail(kProtocolError, "unknown opcode");
        }
        if (control && (!fin || length > 125)) return fail(kProtocolError, "malformed control frame");
        if (role_ == Role::client && masked) return fail(kProtocolError, "masked frame from the server");
        if (role_ == Role::server && !masked) return fail(kProtocolError, "unmasked frame from the client");
        if (!control) {
            const std::size_t already = fragmentedOpcode_ ? fragments_.size() : 0;
            if (length > maxMessageSize_ || already + length > maxMessageSize_) {
                return fail(kMessageTooBig, "message too big");
            }
        }
        if (masked) header += 4;
        if (available < header + length) return NeedMoreData{};

        std::vector<std::uint8_t> payload(p + header, p + header + length);
        if (masked) {
            const std::uint8_t* key = p + header - 4;
            for (std::size_t i = 0; i < payload.size(); ++i) payload[i] ^= key[i % 4];
        }
        offset_ += header + static_cast<std::size_t>(length);

        const auto opcode = static_cast<Opcode>(rawOpcode);
        switch (opcode) {
        case Opcode::ping:
            return Ping{std::move(payload)};
        case Opcode::pong:
            return Pong{std::move(payload)};
        case Opcode::close: {
            if (payload.empty()) return Close{};
            if (payload.size() == 1) return fail(kProtocolError, "malformed close frame");
            const auto code = static_cast<std::uint16_t>((payload[0] << 8) | payload[1]);
            if (!isValidReceivedCloseCode(code)) return fail(kProtocolError, "invalid close code");
            std::vector<std::uint8_t> reason(payload.begin() + 2, payload.end());
            if (!isValidUTF8(std::string_view(reinterpret_cast<const char*>(reason.data()), reason.size()))) {
                return fail(kInvalidPayload, "close reason is not UTF-8");
            }
            return Close{code, std::move(reason)};
        }
        case Opcode::continuation:
            if (!fragmentedOpcode_) return fail(kProtocolError, "continuation without a message");
            fragments_.insert(fragments_.end(), payload.begin(), payload.end());
            if (!fin) continue;
            payload = std::move(fragments_);
            fragments_.clear();
            break;
        case Opcode::text:
        case Opcode::binary:
            if (fragmentedOpcode_) return fail(kProtocolError, "new message inside a fragmented one");
            if (!fin) {
                fragmentedOpcode_ = opcode;
                fragments_ = std::move(payload);
                continue;
            }
            fragmentedOpcode_ = opcode;
            break;
        }
        const Opcode messageOpcode = *fragmentedOpcode_;
        fragmentedOpcode_.reset();
        if (messageOpcode == Opcode::text &&
            !isValidUTF8(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()))) {
            return fail(kInvalidPayload, "text message is not UTF-8");
        }
        return Message{messageOpcode, std::move(payload)};
    }
}

}  // namespace lumora::platform::websocketframing
