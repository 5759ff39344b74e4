/*
 * Runs one browser sign-in at a time as a coroutine and trades the redirect's code for an ID
 * token. signIn passes a shared pointer to run, which claims running_ under the mutex, makes a
 * verifier, starts the listener, sends the browser to the authorization address and suspends. The
 * listener's handler and the task meet in a shared Waiting, which settles the order of redirect,
 * continuation and cancellation. The listener must exist before the address is built, since the
 * address names its port, and it is closed before the token request goes out.
 */
#include "OAuthLoopback/OAuthLoopbackClient.h"

#include <utility>
#include <vector>

#include "ConcurrencyKit/Continuation.h"
#include "FernhollowLogger/Logger.h"
#include "Foundation/URLComponents.h"
#include "HTTP/Networking.h"
#include "OAuthLoopback/OAuthLoopbackError.h"
#include "OAuthLoopback/PKCE.h"
#include "OAuthLoopback/TokenReply.h"
#include "Workspace/Workspace.h"

namespace lumora::platform {

using concurrencykit::CancellationError;
using concurrencykit::Continuation;
using concurrencykit::Task;

namespace oauthloopbackclient {

const fernhollowlogger::Logger& log() {
    static const fernhollowlogger::Logger logger("oauth.loopback");
    return logger;
}

// Guards the pointer below, not the client. Readers take a copy, so a client replaced meanwhile
// lives on until its last holder lets go.
std::mutex sharedMutex;
std::shared_ptr<OAuthLoopbackClient> sharedClient;

// The meeting point of the listener's thread, the waiting task and its cancellation.
struct Waiting {
    std::mutex mutex;
    // Written before the listener exists and not changed afterwards, so handle reads it without
    // the mutex.
    std::string state;
    bool cancelled = false;
    // Set by the first accepted redirect or by cancel; a redirect that comes later finds the
    // attempt over.
    bool answered = false;
    std::optional<LoopbackRedirect> arrived;
    std::optional<Continuation<LoopbackRedirect>> continuation;

    // Runs on the listener's thread. The flag in the answer tells the listener whether to stop:
    // false for a request that is not this attempt's, so a browser asking for /favicon.ico leaves
    // the sign-in waiting, and true once the attempt is decided.
    LoopbackAnswer handle(const LoopbackRead& read) {
        if (read.status != LoopbackRead::Status::complete) {
            log().info([] { return std::string("loopback request refused: unreadable head"); });
            return {loopbackReply(400, "This request is not a sign-in answer."), false};
        }
        const std::optional<LoopbackRedirect> redirect = acceptRedirect(read.request, state);
        if (!redirect) {
            // Never the target itself: its query may hold a code.
            log().info([] { return std::string("loopback request refused: not this attempt's redirect"); });
            return {loopbackReply(400, "This request is not a sign-in answer."), false};
        }
        std::optional<Continuation<LoopbackRedirect>> waiter;
        {
            std::lock_guard lock(mutex);
            if (answered) return {loopbackReply(400, "This sign-in has ended."), true};
            answered = true;
            if (continuation) {
                waiter = std::move(continuation);
                // A moved-from optional still counts as engaged, so without the reset a later
                // cancel would resume the same waiter again.
                continuation.reset();
            } else {
                arrived = *redirect;
            }
        }
        // Resumed after the mutex is released, so that whatever the woken task runs does not meet
        // a held lock.
        if (waiter) waiter->resume(*redirect);
        return {loopbackReply(200, "You are signed in. You can close this tab and return to Lumora."), true};
    }

    // Settles the race with the listener: the redirect may arrive while the browser is still being
    // opened, when there is nobody to resume. A redirect that came early wins over a cancellation;
    // with neither, the continuation is stored for handle or cancel.
    void install(Continuation<LoopbackRedirect> waiter) {
        std::optional<LoopbackRedirect> ready;
        bool cancelledAlready = false;
        {
            std::lock_guard lock(mutex);
            if (arrived) {
                ready = std::move(arrived);
            } else if (cancelled) {
                cancelledAlready = true;
            } else {
                continuation = waiter;
            }
        }
        if (ready) waiter.resume(std::move(*ready));
        if (cancelledAlready) waiter.resumeThrowing(CancellationError());
    }

    // Marks the attempt answered too, so a redirect arriving afterwards gets the 400 reply. With
    // no continuation stored yet, the flag is left for install to find.
    void cancel() {
        std::optional<Continuation<LoopbackRedirect>> waiter;
        {
            std::lock_guard lock(mutex);
            cancelled = true;
            answered = true;
            waiter = std::move(continuation);
            continuation.reset();
        }
        if (waiter) waiter->resumeThrowing(CancellationError());
    }
};

// Spells out the ASCII ranges because isalnum depends on the locale. Bytes from 0x80 up match none
// of them and are escaped.
bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Clears the flag on return and on exception alike. The owner keeps the referenced mutex and flag
// alive, and as a member it is released after the destructor body has unlocked.
struct RunningFlag {
    std::shared_ptr<OAuthLoopbackClient> owner;
    std::mutex& mutex;
    bool& running;
    ~RunningFlag() {
        std::lock_guard lock(mutex);
        running = false;
    }
};

}  // namespace oauthloopbackclient

// The client has to be held by a shared_ptr, since signIn calls shared_from_this, which throws
// otherwise.
std::shared_ptr<OAuthLoopbackClient> OAuthLoopbackClient::make(Dependencies dependencies) {
    return std::make_shared<OAuthLoopbackClient>(Private{}, std::move(dependencies));
}

OAuthLoopbackClient::OAuthLoopbackClient(Private, Dependencies dependencies) : dependencies_(std::move(dependencies)) {}

void OAuthLoopbackClient::configure(OAuthLoopbackConfiguration configuration) {
    if (configuration.clientID.empty()) return;
    std::lock_guard lock(mutex_);
    configuration_ = std::move(configuration);
}

bool OAuthLoopbackClient::isConfigured() const {
    std::lock_guard lock(mutex_);
    return configuration_.has_value();
}

bool OAuthLoopbackClient::isRunning() const {
    std::lock_guard lock(mutex_);
    return running_;
}

Task<OAuthLoopbackSignIn> OAuthLoopbackClient::signIn(std::string state) {
    return run(shared_from_this(), std::move(state));
}

// Static with an owned self: the coroutine frame keeps its parameters, so the client survives
// until the attempt ends even when the caller drops it. A bare this pointer would not hold it.
Task<OAuthLoopbackSignIn> OAuthLoopbackClient::run(std::shared_ptr<OAuthLoopbackClient> self, std::string state) {
    using namespace oauthloopbackclient;
    OAuthLoopbackConfiguration configuration;
    {
        std::lock_guard lock(self->mutex_);
        // Both refusals come before the RunningFlag exists, so a second call turned away here
        // cannot clear the first attempt's flag.
        if (!self->configuration_) throw OAuthLoopbackError(OAuthLoopbackError::notConfigured);
        if (self->running_) throw OAuthLoopbackError(OAuthLoopbackError::alreadyRunning);
        self->running_ = true;
        // A copy, so a configure call during the wait cannot mix two configurations: the code is
        // exchanged with the client id it was requested for.
        configuration = *self->configuration_;
    }
    // Declared ahead of the listener and therefore destroyed after it: the client counts as
    // running until the listener is gone.
    RunningFlag flag{self, self->mutex_, self->running_};
    const std::string verifier = makeCodeVerifier();
    const std::string challenge = codeChallengeS256(verifier);

    auto waiting = std::make_shared<Waiting>();
    waiting->state = state;
    std::unique_ptr<LoopbackListener> listener =
        self->dependencies_.listen
            ? self->dependencies_.listen([waiting](const LoopbackRead& read) { return waiting->handle(read); })
            : nullptr;
    // An empty factory and one that returned null end alike.
    if (!listener) throw OAuthLoopbackError(OAuthLoopbackError::cannotListen);
    // OAuth 2.0 wants the token request to repeat this address exactly, so one string serves both
    // requests.
    const std::string redirectURI = "http://127.0.0.1:" + std::to_string(listener->port()) + "/";
    const std::optional<std::string> url = authorizationRequestURL(configuration, redirectURI, challenge, state);
    if (!url) throw OAuthLoopbackError(OAuthLoopbackError::cannotOpenBrowser);

    LoopbackRedirect redirect;
    try {
        if (!co_await self->dependencies_.workspace->open(*url)) {
            throw OAuthLoopbackError(OAuthLoopbackError::cannotOpenBrowser);
        }
        concurrencykit::checkCancellation();
        redirect = co_await concurrencykit::withCancellationHandler(
            concurrencykit::withContinuation<LoopbackRedirect>(
                [waiting](Continuation<LoopbackRedirect> continuation) { waiting->install(std::move(continuation)); }),
            [waiting] { waiting->cancel(); });
    } catch (const CancellationError&) {
        listener->close();
        log().info([] { return std::string("sign-in cancelled while waiting for the browser"); });
        throw OAuthLoopbackError(OAuthLoopbackError::canceled);
    }
    listener->close();
    // Gives up the listener, and its handler's share of the waiting state, before the exchange
    // begins.
    listener.reset();

    // An error is looked at first, so it outranks a code in the same redirect. A refusal by the
    // user ends as canceled, while a code such as server_error ends as authorizationFailed.
    if (redirect.error) {
        log().info([] { return std::string("the provider ended the sign-in with an error"); });
        if (*redirect.error == "access_denied") throw OAuthLoopbackError(OAuthLoopbackError::canceled);
        throw OAuthLoopbackError(OAuthLoopbackError::authorizationFailed);
    }
    if (!redirect.code) throw OAuthLoopbackError(OAuthLoopbackError::noCode);

    http::URLRequest request(configuration.tokenURL);
    request.httpMethod = "POST";
    request.setValue("Content-Type", "application/x-www-form-urlencoded");
    request.setValue("Accept", "application/json");
    request.redirectPolicy = http::URLRequest::RedirectPolicy::sameOrigin;
    request.timeoutInterval = 30;
    std::vector<std::pair<std::string, std::string>> fields{
        {"grant_type", "authorization_code"}, {"code", *redirect.code},       {"redirect_uri", redirectURI},
        {"client_id", configuration.clientID}, {"code_verifier", verifier}};
    // A client without a secret leaves the field out instead of sending it empty.
    if (!configuration.clientSecret.empty()) fields.emplace_back("client_secret", configuration.clientSecret);
    const std::string body = formURLEncoded(fields);
    request.body = std::vector<std::uint8_t>(body.begin(), body.end());

    http::NetworkResult result;
    try {
        result = co_await self->dependencies_.networking->perform(std::move(request));
    } catch (const CancellationError&) {
        throw OAuthLoopbackError(OAuthLoopbackError::canceled);
    } catch (const http::URLError&) {
        log().warning([] { return std::string("the token endpoint could not be reached"); });
        throw OAuthLoopbackError(OAuthLoopbackError::transport);
    }
    const int status = result.first.statusCode;
    try {
        TokenReply reply = decodeTokenReply(status, result.second);
        // A reply without an ID token still succeeds; the caller finds the optional empty and has
        // to check it.
        co_return OAuthLoopbackSignIn{std::move(reply.idToken)};
    } catch (const OAuthLoopbackError& error) {
        log().warning([&] { return "token exchange failed: status " + std::to_string(status) + ", " + error.what(); });
        throw;
    }
}

std::optional<std::string> authorizationRequestURL(const OAuthLoopbackConfiguration& configuration,
                                                   const std::string& redirectURI, const std::string& challenge,
                                                   const std::string& state) {
    std::optional<URLComponents> components = URLComponents::parse(configuration.authorizationURL);
    // Parsing alone is not enough: a relative address such as /relative has neither scheme nor
    // host, and a browser could not open it.
    if (!components || !components->scheme() || !components->percentEncodedHost()) return std::nullopt;
    components->appendQueryItems({{"client_id", configuration.clientID},
                                  {"redirect_uri", redirectURI},
                                  {"response_type", "code"},
                                  {"scope", configuration.scope},
                                  {"code_challenge", challenge},
                                  {"code_challenge_method", "S256"},
                                  {"state", state}});
    return components->string();
}

std::string formURLEncoded(const std::vector<std::pair<std::string, std::string>>& fields) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text;
    const auto append = [&](const std::string& value) {
        // Unsigned, because a negative char would index outside the hex table. A slash, 0x2F,
        // gives the digits 2 and F, hence %2F; a space becomes %20, not a plus.
        for (unsigned char c : value) {
            if (oauthloopbackclient::isUnreserved(c)) {
                text += static_cast<char>(c);
            } else {
                text += '%';
                text += hex[c >> 4];
                text += hex[c & 0x0F];
            }
        }
    };
    for (const auto& [name, value] : fields) {
        // Text is empty only before the first pair, since even an empty name and value leave an
        // equals sign behind.
        if (!text.empty()) text += '&';
        append(name);
        text += '=';
        append(value);
    }
    return text;
}

std::shared_ptr<OAuthLoopbackClient> sharedOAuthLoopbackClient() {
    std::lock_guard lock(oauthloopbackclient::sharedMutex);
    return oauthloopbackclient::sharedClient;
}

void setSharedOAuthLoopbackClient(std::shared_ptr<OAuthLoopbackClient> client) {
    std::lock_guard lock(oauthloopbackclient::sharedMutex);
    oauthloopbackclient::sharedClient = std::move(client);
}

}  // namespace lumora::platform
