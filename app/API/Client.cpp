/*
 * Runs a prepared call as one coroutine: it fills in default headers, adds the token if needed,
 * then performs the request in a loop. A pass through the loop returns the body of a 2xx reply,
 * waits and tries again, or throws. The construction values sit in a const State that running
 * calls share, so they need no lock and can outlive the Client. An expired session is reported
 * twice, as a Failure to the caller and through a callback on the main executor.
 */
#include "API/Client.h"

#include <optional>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/Logger.h"

namespace lumora::api {

using concurrencykit::Task;
using http::URLError;

struct Client::State {
    std::string url;
    std::shared_ptr<http::Networking> networking;
    JSONDecoder decoder;
    std::shared_ptr<const TokenProvider> provider;
    std::vector<http::HTTPHeader> defaultHeaders;
    std::function<void()> onSessionExpired;
    fernhollowlogger::Logger logger{"rest-api"};
};

namespace {

// Starts the callback in a task of its own on the main executor; the failing
// call does not wait for it.
void announceSessionExpired(const std::function<void()>& onSessionExpired) {
    // Calling an empty std::function throws, and here that would happen in a task nobody waits
    // for.
    if (!onSessionExpired) return;
    concurrencykit::spawn(
        concurrencykit::mainExecutor(),
        [callback = onSessionExpired]() -> Task<void> {
            callback();
            co_return;
        },
        {.name = "rest-api.sessionExpired"});
}

// Errors after which the request may be sent again. A call that is not safe
// to repeat is retried only when the error proves nothing reached the server.
bool isRetryable(URLError::Code code, bool idempotent) {
    switch (code) {
        // The server may have acted on the request before the reply was lost, so a repeat could do
        // the work twice.
        case URLError::Code::timedOut:
        case URLError::Code::networkConnectionLost: return idempotent;
        case URLError::Code::notConnectedToInternet:
        case URLError::Code::cannotConnectToHost:
        case URLError::Code::cannotFindHost:
        case URLError::Code::dnsLookupFailed: return true;
        // Other errors, such as badURL, end the call at once even if it is idempotent.
        default: return false;
    }
}

// 1, 2, 4, 8 s after the first to fourth attempts.
concurrencykit::Clock::Duration backoff(int attempt) {
    // The attempt must be at least 1, since a negative shift is undefined. For attempt 3 the
    // factor is 1 << 2, which gives 4 s.
    return std::chrono::duration_cast<concurrencykit::Clock::Duration>(Client::baseDelay) * (1LL << (attempt - 1));
}

}  // namespace

Client::Failure::Failure(Kind kind) : std::runtime_error("Session expired or missing"), kind_(kind) {}

Client::Client(std::string url, std::shared_ptr<http::Networking> networking, JSONDecoder decoder,
               std::shared_ptr<const TokenProvider> provider, std::vector<http::HTTPHeader> defaultHeaders,
               std::function<void()> onSessionExpired)
    : state_(std::make_shared<const State>(State{std::move(url), std::move(networking), decoder, std::move(provider),
                                                 std::move(defaultHeaders), std::move(onSessionExpired)})) {}

const std::string& Client::url() const noexcept { return state_->url; }

const JSONDecoder& Client::decoder() const noexcept { return state_->decoder; }

Task<std::vector<std::uint8_t>> Client::send(PreparedCall prepared) const {
    return runPipeline(state_, std::move(prepared));
}

// Only the body is dropped: awaiting the send still passes its errors on to the caller.
Task<void> Client::ignoreReply(Task<std::vector<std::uint8_t>> sending) { (void)co_await std::move(sending); }

Task<std::vector<std::uint8_t>> Client::runPipeline(std::shared_ptr<const State> state, PreparedCall prepared) {
    // prepare stores the exception instead of throwing it, so a request that could not be built
    // fails through the task like any other error.
    if (prepared.buildError) std::rethrow_exception(prepared.buildError);
    // PreparedCall is public and can be filled by hand with neither a request nor an error.
    if (!prepared.request) throw URLError(URLError::Code::badURL);
    http::URLRequest request = std::move(*prepared.request);

    for (const auto& header : state->defaultHeaders) {
        // A header the endpoint set itself wins over the default.
        if (!request.headers.contains(header.name)) request.headers.setValue(header.name, header.value);
    }

    if (prepared.requiresAuthentication) {
        // Read once before the loop, so retries carry the same token. A null provider counts as
        // having no token.
        const std::optional<std::string> token = state->provider ? state->provider->token() : std::nullopt;
        if (!token) {
            state->logger.debug([] { return "Session expired or missing, re-authentication required"; });
            announceSessionExpired(state->onSessionExpired);
            throw Client::Failure(Client::Failure::Kind::sessionExpired);
        }
        request.insert(http::HTTPHeader::authorization(http::AuthorizationHeaderValue::bearer(*token)));
    }

    // Tested after the token, so a call with neither reports the expired session.
    if (!state->networking) throw URLError(URLError::Code::notConnectedToInternet, "no network session");

    // The loop needs no end condition, because it continues only while attempt is below
    // maxAttempts. An idempotent call answered 503 each time is sent five times, waits 1 + 2 + 4 +
    // 8 = 15 s in total and then throws InvalidStatusCodeError(503).
    for (int attempt = 1;; ++attempt) {
        std::optional<http::NetworkResult> result;
        // The failure is kept for later because co_await is not allowed inside a catch handler,
        // and the back-off has to await. Exceptions other than URLError leave the loop directly
        // and are not retried.
        std::exception_ptr transportFailure;
        std::optional<URLError::Code> transportCode;
        try {
            result.emplace(co_await state->networking->perform(request));
        } catch (const URLError& error) {
            transportFailure = std::current_exception();
            transportCode = error.code();
        }

        if (transportFailure) {
            if (attempt < Client::maxAttempts && isRetryable(*transportCode, prepared.idempotent)) {
                state->logger.warning([&] {
                    return "retrying after URLError " + std::to_string(static_cast<int>(*transportCode)) +
                           ", attempt " + std::to_string(attempt);
                });
                co_await concurrencykit::sleepFor(backoff(attempt));
                continue;
            }
            std::rethrow_exception(transportFailure);
        }

        // Stands before the status is looked at, so a cancellation raised here neither announces
        // an expired session nor starts a retry.
        concurrencykit::checkCancellation();

        const int status = result->first.statusCode;
        if (status >= 200 && status <= 299) co_return std::move(result->second);
        // A 401 to a call that sent no token says nothing about the session, so it falls through
        // to InvalidStatusCodeError.
        if ((status == 401 || status == 403) && prepared.requiresAuthentication) {
            state->logger.warning([&] { return "Received " + std::to_string(status) + ", session expired"; });
            announceSessionExpired(state->onSessionExpired);
            throw Client::Failure(Client::Failure::Kind::sessionExpired);
        }
        if (status >= 500 && status <= 599 && prepared.idempotent && attempt < Client::maxAttempts) {
            state->logger.warning([&] {
                return "retrying after HTTP " + std::to_string(status) + ", attempt " + std::to_string(attempt);
            });
            co_await concurrencykit::sleepFor(backoff(attempt));
            continue;
        }
        // Reached by redirects and 4xx replies on the first attempt, and by 5xx replies once a
        // repeat is not permitted or the attempts are used up.
        throw InvalidStatusCodeError(status);
    }
}

}  // namespace lumora::api
