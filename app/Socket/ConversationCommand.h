#pragma once

// What the conversation service tells the character to do: move, show an
// emotion or play its heartbeat. Arrives as the `data` object of an
// "animation.start" server message, the command's fields beside its name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

namespace lumora::socket {

struct ConversationCommand {
    struct Move {
        struct show {
            std::string action;
            std::int64_t count;  // as received: 0 and negative pass unchecked
            bool operator==(const show&) const = default;
        };
        struct showAllMoves {
            bool operator==(const showAllMoves&) const = default;
        };
        struct stopMove {
            bool operator==(const stopMove&) const = default;
        };
        std::variant<show, showAllMoves, stopMove> value;
        bool operator==(const Move&) const = default;
    };

    enum class Emotion { curiosity, shyness, stress, sadness, frustration };

    struct Heartbeat {
        std::int64_t count;
        bool operator==(const Heartbeat&) const = default;
    };

    std::variant<Move, Emotion, Heartbeat> value;
    bool operator==(const ConversationCommand&) const = default;
};

const char* toString(ConversationCommand::Emotion emotion) noexcept;
std::optional<ConversationCommand::Emotion> emotionFromString(std::string_view text) noexcept;

struct NamedConversationCommand {
    std::string name;
    ConversationCommand command;
    bool operator==(const NamedConversationCommand&) const = default;
};

// Readers over objects whose keys are already in lower camel case. They throw
// platform::DecodingError.
void from_json(const nlohmann::json& json, ConversationCommand::Move& move);
void from_json(const nlohmann::json& json, ConversationCommand::Heartbeat& heartbeat);
void from_json(const nlohmann::json& json, NamedConversationCommand& command);

// A base-10 integer with an optional sign and nothing else, within 64 bits.
std::optional<std::int64_t> parseDecimalInteger(std::string_view text) noexcept;

}  // namespace lumora::socket
