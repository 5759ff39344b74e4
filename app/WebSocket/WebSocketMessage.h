#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumora::websocket {

// One frame a web socket sends: binary bytes or UTF-8 text. A plain value.
class WebSocketMessage {
public:
    enum class Kind { binary, text };

    static WebSocketMessage binary(std::vector<std::uint8_t> data) {
        WebSocketMessage message;
        message.kind_ = Kind::binary;
        message.data_ = std::move(data);
        return message;
    }
    static WebSocketMessage text(std::string text) {
        WebSocketMessage message;
        message.kind_ = Kind::text;
        message.text_ = std::move(text);
        return message;
    }

    Kind kind() const noexcept { return kind_; }
    bool isText() const noexcept { return kind_ == Kind::text; }
    // The bytes of a binary message (empty for text).
    const std::vector<std::uint8_t>& data() const noexcept { return data_; }
    // The text of a text message (empty for binary).
    const std::string& string() const noexcept { return text_; }

    bool operator==(const WebSocketMessage&) const = default;

private:
    WebSocketMessage() = default;
    Kind kind_ = Kind::binary;
    std::vector<std::uint8_t> data_;
    std::string text_;
};

}  // namespace lumora::websocket
