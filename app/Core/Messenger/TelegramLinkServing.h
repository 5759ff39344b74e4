#pragma once

// What the character screens ask of the session's messenger-link service;
// the service itself belongs to the messenger link.

#include "ConcurrencyKit/Task.h"

namespace lumora::core {

class TelegramLinkServing {
public:
    virtual ~TelegramLinkServing() = default;
    // Asks for a status refresh now; never fails.
    virtual concurrencykit::Task<void> requestRefresh() = 0;
};

}  // namespace lumora::core
