#pragma once

// The on-disk copy of the linked bots that the messenger-link service keeps,
// so linked characters show as linked before the backend answers.

#include <vector>

#include "ConcurrencyKit/Task.h"
#include "CoreBase/TelegramBot.h"

namespace lumora::core {

class TelegramLinkCaching {
public:
    virtual ~TelegramLinkCaching() = default;
    virtual concurrencykit::Task<std::vector<TelegramBot>> loadBots() = 0;
    // Afterwards the store holds exactly these bots, one per character.
    virtual concurrencykit::Task<void> saveBots(std::vector<TelegramBot> bots) = 0;
    // Erases the store.
    virtual concurrencykit::Task<void> clear() = 0;
};

}  // namespace lumora::core
