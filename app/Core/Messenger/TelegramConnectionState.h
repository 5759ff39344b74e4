#pragma once

// The messenger-link state of one character.

#include <utility>
#include <variant>

#include "CoreBase/TelegramBot.h"

namespace lumora::core {

struct TelegramConnectionState {
    // The backend reports an active bot for the character.
    struct Connected {
        TelegramBot bot;
        bool operator==(const Connected&) const = default;
    };
    // No bot, and no link in progress.
    struct NotConnected {
        bool operator==(const NotConnected&) const = default;
    };
    // A link started from this app waits for its bot to become active.
    struct Pending {
        bool operator==(const Pending&) const = default;
    };
    // An unlink call for the character's bot is in flight.
    struct Disconnecting {
        bool operator==(const Disconnecting&) const = default;
    };

    std::variant<NotConnected, Connected, Pending, Disconnecting> value;

    static TelegramConnectionState connected(TelegramBot bot) { return {Connected{std::move(bot)}}; }
    static TelegramConnectionState notConnected() { return {NotConnected{}}; }
    static TelegramConnectionState pending() { return {Pending{}}; }
    static TelegramConnectionState disconnecting() { return {Disconnecting{}}; }

    // Same case and, for `connected`, equal bots.
    bool operator==(const TelegramConnectionState&) const = default;
};

}  // namespace lumora::core
