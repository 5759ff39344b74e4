/*
 * Runs one browser sign-in as a coroutine: it claims the session's flag, subscribes to the opened
 * URLs, asks the workspace to open the start URL, then reads until a URL is the callback. That
 * order matters, since a URL opened before the subscription does not reach it. start() hands run()
 * an owning pointer, and the flag that isRunning() reads falls again however run() ends.
 */
#include "URLHandler/WebAuthenticationSession.h"

#include <utility>

#include "FernhollowLogger/Logger.h"
#include "Foundation/ASCII.h"
#include "Foundation/URLComponents.h"
#include "URLHandler/OpenedURLs.h"
#include "Workspace/Workspace.h"

namespace lumora::platform {
namespace webauthenticationsession {
namespace {

const fernhollowlogger::Logger& log() {
    static const fernhollowlogger::Logger logger("url-handler");
    return logger;
}

const char* message(WebAuthenticationError::Code code) {
    switch (code) {
        case WebAuthenticationError::Code::alreadyRunning: return "A browser sign-in is already under way";
        case WebAuthenticationError::Code::cannotOpen: return "The browser could not be opened";
        case WebAuthenticationError::Code::ended: return "The browser sign-in ended without an answer";
    }
    return "The browser sign-in failed";
}

bool isCallback(std::string_view url, std::string_view scheme) {
    const std::optional<URLComponents> components = URLComponents::parse(url);
    return components && components->scheme() && equalsIgnoringASCIICase(*components->scheme(), scheme) &&
           components->host() == "auth";
}

}  // namespace
}  // namespace webauthenticationsession

WebAuthenticationError::WebAuthenticationError(Code code)
    : std::runtime_error(webauthenticationsession::message(code)), code_(code) {}

std::shared_ptr<WebAuthenticationSession> WebAuthenticationSession::make(std::shared_ptr<Workspace> workspace,
                                                                         std::shared_ptr<OpenedURLs> openedURLs) {
    return std::make_shared<WebAuthenticationSession>(Private{}, std::move(workspace), std::move(openedURLs));
}

WebAuthenticationSession::WebAuthenticationSession(Private, std::shared_ptr<Workspace> workspace,
                                                   std::shared_ptr<OpenedURLs> openedURLs)
    : workspace_(std::move(workspace)), openedURLs_(std::move(openedURLs)) {}

bool WebAuthenticationSession::isRunning() const noexcept { return *running_; }

concurrencykit::Task<std::string> WebAuthenticationSession::start(std::string startURL, std::string callbackScheme) {
    // The coroutine owns the session through this pointer, so the caller may let go of the session
    // while the sign-in waits.
    return run(shared_from_this(), std::move(startURL), std::move(callbackScheme));
}

concurrencykit::Task<std::string> WebAuthenticationSession::run(std::shared_ptr<WebAuthenticationSession> self,
                                                                std::string startURL, std::string callbackScheme) {
    // Claimed before the guard below exists, so a refused second start cannot clear the flag of
    // the first.
    if (self->running_->exchange(true)) throw WebAuthenticationError(WebAuthenticationError::Code::alreadyRunning);
    struct Running {
        std::shared_ptr<std::atomic<bool>> flag;
        // Covers return, throw and cancellation alike. The guard is declared before the stream, so
        // the stream is already destroyed when the flag falls.
        ~Running() { *flag = false; }
    } running{self->running_};

    // Reading before the browser opens, so a quick answer is not missed.
    concurrencykit::AsyncStream<std::string> urls = self->openedURLs_->urls();
    if (!co_await self->workspace_->open(startURL)) {
        throw WebAuthenticationError(WebAuthenticationError::Code::cannotOpen);
    }
    while (true) {
        std::optional<std::string> url = co_await urls.next();
        // Ahead of the empty test, so that a cancelled wait ends as a cancellation and not as
        // `ended`.
        concurrencykit::checkCancellation();
        if (!url) throw WebAuthenticationError(WebAuthenticationError::Code::ended);
        if (webauthenticationsession::isCallback(*url, callbackScheme)) co_return std::move(*url);
        webauthenticationsession::log().info(
            [&] { return "Ignored an opened URL during the browser sign-in: " + urlForLog(*url); });
    }
}

}  // namespace lumora::platform
