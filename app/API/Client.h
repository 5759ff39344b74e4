#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "API/Endpoint.h"
#include "API/InvalidStatusCodeError.h"
#include "API/TokenProvider.h"
#include "API/TopLevelDecoder.h"
#include "ConcurrencyKit/Task.h"
#include "HTTP/HTTPHeader.h"
#include "HTTP/Networking.h"

namespace lumora::api {

// Sends endpoint records to the backend: default headers, bearer token, the
// session-expiry rule, retries with exponential back-off, reply decoding.
// Holds only values fixed at construction; calls may run concurrently from
// any thread, and a call's task does not need the Client to stay alive.
class Client {
public:
    // The client's own error.
    class Failure : public std::runtime_error {
    public:
        enum class Kind {
            // The call needed the session and there was no token, or the
            // backend answered 401 or 403.
            sessionExpired,
        };
        explicit Failure(Kind kind);
        Kind kind() const noexcept { return kind_; }
        bool operator==(const Failure& other) const noexcept { return kind_ == other.kind_; }

    private:
        Kind kind_;
    };

    static constexpr int maxAttempts = 5;
    static constexpr std::chrono::seconds baseDelay{1};

    // `onSessionExpired` may be empty; when set, it runs on the main executor.
    Client(std::string url, std::shared_ptr<http::Networking> networking, JSONDecoder decoder,
           std::shared_ptr<const TokenProvider> provider, std::vector<http::HTTPHeader> defaultHeaders,
           std::function<void()> onSessionExpired = {});

    const std::string& url() const noexcept;

    // Sends the call and decodes its reply body as the endpoint's Output.
    template <OutEndpoint E>
    concurrencykit::Task<typename E::Output> call(const E& endpoint) const {
        return decodeReply(send(prepare(endpoint)), decoder(), endpoint);
    }

    // Sends the call; the reply body is not read.
    template <Endpoint E>
        requires(!OutEndpoint<E>)
    concurrencykit::Task<void> call(const E& endpoint) const {
        return ignoreReply(send(prepare(endpoint)));
    }

    // A call reduced to what the send pipeline needs.
    struct PreparedCall {
        std::optional<http::URLRequest> request;
        // Set instead of `request` when building it failed; the call then fails with it.
        std::exception_ptr buildError;
        bool requiresAuthentication = false;
        // Safe to send again after a reply or an error that may have reached the server.
        bool idempotent = false;
    };

    template <Endpoint E>
    PreparedCall prepare(const E& endpoint) const {
        PreparedCall prepared;
        prepared.requiresAuthentication = api::requiresAuthentication(endpoint);
        prepared.idempotent = api::isIdempotent(endpoint);
        try {
            prepared.request = api::request(endpoint, url());
        } catch (...) {
            prepared.buildError = std::current_exception();
        }
        return prepared;
    }

    // The send pipeline: the body of the accepted reply.
    concurrencykit::Task<std::vector<std::uint8_t>> send(PreparedCall prepared) const;

private:
    struct State;

    // Written as a static coroutine over the shared state, so a call's task
    // never refers to the Client object itself.
    static concurrencykit::Task<std::vector<std::uint8_t>> runPipeline(std::shared_ptr<const State> state,
                                                                       PreparedCall prepared);

    const JSONDecoder& decoder() const noexcept;

    template <OutEndpoint E>
    static concurrencykit::Task<typename E::Output> decodeReply(concurrencykit::Task<std::vector<std::uint8_t>> sending,
                                                                JSONDecoder decoder, E endpoint) {
        const std::vector<std::uint8_t> body = co_await std::move(sending);
        co_return api::decodeResponse(endpoint, body, decoder);
    }

    static concurrencykit::Task<void> ignoreReply(concurrencykit::Task<std::vector<std::uint8_t>> sending);

    std::shared_ptr<const State> state_;
};

}  // namespace lumora::api
