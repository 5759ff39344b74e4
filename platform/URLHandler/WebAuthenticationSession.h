#pragma once

// A browser sign-in: opens the start URL in the user's browser and waits for
// the first opened URL in the callback scheme with the host "auth", which the
// sign-in service redirects to when it is done. One at a time; cancelling the
// waiting task ends it.

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

#include "ConcurrencyKit/Task.h"

namespace lumora::platform {

class OpenedURLs;
class Workspace;

class WebAuthenticationError : public std::runtime_error {
public:
    enum class Code {
        alreadyRunning,  // another sign-in is waiting
        cannotOpen,      // the desktop opened no browser
        ended,           // the opened-URL source went away
    };
    explicit WebAuthenticationError(Code code);
    Code code() const noexcept { return code_; }

private:
    Code code_;
};

class WebAuthenticationSession : public std::enable_shared_from_this<WebAuthenticationSession> {
    struct Private {};

public:
    static std::shared_ptr<WebAuthenticationSession> make(std::shared_ptr<Workspace> workspace,
                                                          std::shared_ptr<OpenedURLs> openedURLs);
    WebAuthenticationSession(Private, std::shared_ptr<Workspace> workspace, std::shared_ptr<OpenedURLs> openedURLs);

    // The callback URL. Throws CancellationError when its task is cancelled,
    // WebAuthenticationError otherwise.
    concurrencykit::Task<std::string> start(std::string startURL, std::string callbackScheme);

    bool isRunning() const noexcept;

private:
    static concurrencykit::Task<std::string> run(std::shared_ptr<WebAuthenticationSession> self, std::string startURL,
                                                 std::string callbackScheme);

    const std::shared_ptr<Workspace> workspace_;
    const std::shared_ptr<OpenedURLs> openedURLs_;
    std::shared_ptr<std::atomic<bool>> running_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace lumora::platform
