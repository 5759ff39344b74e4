#pragma once

// What the application asks of the signed-in user's messenger-link service:
// each character's link state, followed as a stream, and the actions that
// start a link, open a linked bot's chat and unlink it. Implemented by
// TelegramLinkService; tests substitute their own.

#include <string>

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Task.h"
#include "Core/Messenger/TelegramConnectionState.h"

namespace lumora::core {

class TelegramLinkServing {
public:
    virtual ~TelegramLinkServing() = default;
    // Restores the cached bots, follows the scheduler's ticks, starts the scheduler.
    virtual concurrencykit::Task<void> start() = 0;
    // Stops refreshing, forgets every state and ends every stream; the cache stays.
    virtual concurrencykit::Task<void> stop() = 0;
    // Asks for a status refresh now; never fails.
    virtual concurrencykit::Task<void> refresh() = 0;
    // As refresh, unless one was asked for less than 30 s ago.
    virtual concurrencykit::Task<void> refreshIfNeeded() = 0;
    // stop(), then erases the cache.
    virtual concurrencykit::Task<void> reset() = 0;
    // The character's states, the current one first; unbounded buffer.
    virtual concurrencykit::Task<concurrencykit::AsyncStream<TelegramConnectionState>> stateUpdates(
        std::string characterId) = 0;
    virtual concurrencykit::Task<TelegramConnectionState> state(std::string characterId) = 0;
    // Starts a link, or opens the pending one's deep link again.
    virtual concurrencykit::Task<void> connect(std::string characterId) = 0;
    // Gives up the character's pending link (also one whose link-init is
    // still in flight): the character reads not connected at once. Nothing
    // else changes; a later connect starts a new link.
    virtual concurrencykit::Task<void> cancelLink(std::string characterId) = 0;
    // Unlinks the character's bot.
    virtual concurrencykit::Task<void> disconnect(std::string characterId) = 0;
    // Opens the bot's chat in the messenger, or on the web when the messenger is missing.
    virtual concurrencykit::Task<void> openChat(std::string botUsername) = 0;
};

}  // namespace lumora::core
