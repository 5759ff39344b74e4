#pragma once

// A managed messenger bot linked to one character.

#include <string>

namespace lumora::core {

struct TelegramBot {
    // The backend's identifier; used to unlink.
    std::string botId;
    // The bot's user name in the messenger; used to open the chat.
    std::string botUsername;
    std::string characterId;

    bool operator==(const TelegramBot&) const = default;
};

}  // namespace lumora::core
