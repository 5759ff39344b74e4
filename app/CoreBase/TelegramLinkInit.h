#pragma once

// The backend's answer to starting a messenger link for a character.

#include <string>

namespace lumora::core {

struct TelegramLinkInit {
    // URL text that parsed as a URL (the conversion from the backend reply
    // checks it); the user opens it in the messenger to create the bot.
    std::string deepLinkURL;
    std::string suggestedUsername;
    std::string suggestedName;
    std::string linkToken;

    bool operator==(const TelegramLinkInit&) const = default;
};

}  // namespace lumora::core
