#pragma once

// The desktop's "open this link with the application registered for it".

#include <memory>
#include <string>
#include <vector>

#include "ConcurrencyKit/Task.h"

namespace lumora::platform {

class Workspace {
public:
    virtual ~Workspace() = default;

    // Hands `url` to the desktop. True when the desktop took it (the handler
    // started, or the opener finished without an error); false when no
    // application could open it. Never throws for a failed open.
    virtual concurrencykit::Task<bool> open(std::string url) = 0;

    // Whether the desktop names an application for links of `scheme` (a
    // generic opener would otherwise hand an unhandled scheme to a browser).
    // False for a scheme that is not 1-32 ASCII letters, digits, "+", "-" or ".".
    virtual concurrencykit::Task<bool> hasHandler(std::string scheme) = 0;
};

// Runs the desktop's opener (`xdg-open` by default) as a child process with the
// URL as its only argument, never through a shell. Its exit status is the
// answer; an opener still running after `handoverTimeoutMs` has handed the link
// over (some openers stay until the application they started ends) and counts
// as success. The child is always reaped. `hasHandler` runs
// `<handlerQuery> query default x-scheme-handler/<scheme>` the same way and
// answers true when it names a desktop file.
std::shared_ptr<Workspace> makeDesktopWorkspace(std::vector<std::string> opener = {"xdg-open"},
                                                int handoverTimeoutMs = 5000,
                                                std::vector<std::string> handlerQuery = {"xdg-mime"});

}  // namespace lumora::platform
