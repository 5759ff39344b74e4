/*
 * Turns the JSON of a character command into typed values. The reader for the named command picks
 * the alternative by "name" and passes the same object on to the move or heartbeat reader, or
 * looks the emotion up in a table. Names and emotions are strict and throw when unknown, whereas
 * an unusable count falls back to a default.
 */
#include "Socket/ConversationCommand.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"

namespace lumora::socket {

using platform::DecodingError;
using platform::decodeField;

namespace {
// Serves both directions, so a new emotion needs a row here: without one it can't be parsed and
// toString gives the fallback text.
constexpr std::pair<ConversationCommand::Emotion, const char*> kEmotions[] = {
    {ConversationCommand::Emotion::curiosity, "curiosity"},
    {ConversationCommand::Emotion::shyness, "shyness"},
    {ConversationCommand::Emotion::stress, "stress"},
    {ConversationCommand::Emotion::sadness, "sadness"},
    {ConversationCommand::Emotion::frustration, "frustration"},
};
}  // namespace

const char* toString(ConversationCommand::Emotion emotion) noexcept {
    for (const auto& [value, name] : kEmotions) {
        if (value == emotion) return name;
    }
    return "curiosity";
}

std::optional<ConversationCommand::Emotion> emotionFromString(std::string_view text) noexcept {
    for (const auto& [value, name] : kEmotions) {
        if (text == name) return value;
    }
    return std::nullopt;
}

std::optional<std::int64_t> parseDecimalInteger(std::string_view text) noexcept {
    const bool hasSign = !text.empty() && (text.front() == '+' || text.front() == '-');
    const std::size_t digitsStart = hasSign ? 1 : 0;
    // Rejects "" as well as a lone "+" or "-", which also makes the later text.front() valid.
    if (text.size() == digitsStart) return std::nullopt;
    // Checking the digits first rules out "+-5", which would otherwise become "-5" once the plus
    // is stripped.
    for (std::size_t i = digitsStart; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    }
    // from_chars reads a leading '-' itself, but no '+'.
    if (text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    // The characters are known to be good by now, so this catches overflow: "9223372036854775807"
    // parses, "9223372036854775808" gives nullopt.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

void from_json(const nlohmann::json& json, ConversationCommand::Move& move) {
    const auto action = decodeField<std::string>(json, "action");
    if (action == "showAllMoves") {
        move.value = ConversationCommand::Move::showAllMoves{};
        return;
    }
    if (action == "stopMove") {
        move.value = ConversationCommand::Move::stopMove{};
        return;
    }
    // Stays 1 when repeatCount is missing, fractional or otherwise unusable. An integer 4 and the
    // string "4" both give 4, "4x" gives 1, and -2 is kept.
    std::int64_t count = 1;
    if (const auto found = json.find("repeatCount"); found != json.end()) {
        if (found->is_number_integer()) {
            // An unsigned value beyond 64-bit signed is treated as malformed.
            if (!found->is_number_unsigned() || found->get<std::uint64_t>() <= INT64_MAX) count = found->get<std::int64_t>();
        } else if (found->is_string()) {
            count = parseDecimalInteger(found->get_ref<const std::string&>()).value_or(1);
        }
    }
    move.value = ConversationCommand::Move::show{action, count};
}

void from_json(const nlohmann::json& json, ConversationCommand::Heartbeat& heartbeat) {
    // Set before any check, so each early way out leaves 3. Unlike a move's repeatCount, a count
    // sent as a string isn't parsed: "5" still gives 3.
    heartbeat.count = 3;
    if (!json.is_object()) return;
    if (const auto found = json.find("count"); found != json.end() && found->is_number_integer()) {
        if (!found->is_number_unsigned() || found->get<std::uint64_t>() <= INT64_MAX) heartbeat.count = found->get<std::int64_t>();
    }
}

void from_json(const nlohmann::json& json, NamedConversationCommand& command) {
    command.name = decodeField<std::string>(json, "name");
    if (command.name == "move") {
        // The command's fields lie beside "name", so the whole object is decoded again, not a
        // nested one.
        command.command.value = platform::decodeValue<ConversationCommand::Move>(json);
    } else if (command.name == "showEmotion") {
        const auto text = decodeField<std::string>(json, "emotion");
        const auto emotion = emotionFromString(text);
        // There is no neutral emotion to fall back on, so an unlisted text such as "joy" fails the
        // whole command.
        if (!emotion) throw DecodingError(DecodingError::Kind::dataCorrupted, "", "Unknown emotion: " + text);
        command.command.value = *emotion;
    } else if (command.name == "heartbeat") {
        command.command.value = platform::decodeValue<ConversationCommand::Heartbeat>(json);
    } else {
        throw DecodingError(DecodingError::Kind::dataCorrupted, "", "Unknown animation command name: " + command.name);
    }
}

}  // namespace lumora::socket
