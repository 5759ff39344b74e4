#pragma once

// The loopback redirect's listener over QtNetwork, on a thread of its own:
// 127.0.0.1 only, a port the system picks, one request head per connection
// (8 KiB at most, 10 s to send it), each answered and closed.

#include <memory>

#include "OAuthLoopback/LoopbackListener.h"

namespace lumora::platform {

// None when no port could be bound.
std::unique_ptr<LoopbackListener> listenOnLoopback(LoopbackListener::Handler handler);

}  // namespace lumora::platform
