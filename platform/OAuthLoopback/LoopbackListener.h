#pragma once

// The socket side of the loopback redirect, behind an interface so that the
// flow stays Qt-free: a listener bound to 127.0.0.1 alone, at a port the
// system picks, that reads each connection's request head (bounded) and
// writes back what the handler answers.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "OAuthLoopback/LoopbackRequest.h"

namespace lumora::platform {

struct LoopbackAnswer {
    // The bytes written back before the connection is closed.
    std::string reply;
    // The listener stops listening after this answer: the attempt has its redirect.
    bool done = false;
};

class LoopbackListener {
public:
    // Called on the listener's own thread for every finished read (complete,
    // too large or malformed), one at a time.
    using Handler = std::function<LoopbackAnswer(const LoopbackRead&)>;

    virtual ~LoopbackListener() = default;
    virtual std::uint16_t port() const = 0;
    // Stops listening and drops open connections; also done by the destructor.
    virtual void close() = 0;
};

// Makes a listening listener; none when no port could be bound.
using LoopbackListenerFactory = std::function<std::unique_ptr<LoopbackListener>(LoopbackListener::Handler)>;

}  // namespace lumora::platform
