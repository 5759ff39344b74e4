#pragma once

// A small fire-and-forget HTTP transport shared by the telemetry clients.
//
// It keeps its own queue and sends over an http::Networking (the process-wide
// session unless one is handed in), from a serial executor with a thread of
// its own. Callers hand it requests from any thread; `post` only takes a lock
// and appends to a bounded queue, so it never blocks on the network. When the
// queue is full the oldest waiting request is dropped (its completion reports
// `TelemetryOutcome::dropped`), so a stalled or unreachable service costs
// bounded memory and never back-pressures the app. At most
// `maxConcurrentRequests` are on the wire at once.
//
// A request whose URL has no host (an empty URL included) is "not configured":
// it completes with `TelemetryOutcome::disabled`, touches no socket and logs
// nothing. Redirects are followed only within the request's origin, since
// telemetry credentials travel in headers of their own; a redirect elsewhere
// is the answer. Logs never contain a URL's query or any header value, since
// both may carry credentials.
//
// Completions are callbacks: they run on the transport's thread (never inside
// `post`), must be quick and must not block. `send` wraps `post` as a Task for
// coroutine callers; it resumes on the awaiting code's executor.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ConcurrencyKit/Task.h"

namespace lumora::http {
class Networking;
}

namespace lumora::concurrencykit {
class Executor;
}

namespace lumora::platform {

using TelemetryHeaders = std::vector<std::pair<std::string, std::string>>;

struct TelemetryRequest {
    std::string url;           // absolute http:// or https:// URL
    TelemetryHeaders headers;  // sent as given, in order
    std::string body;
    std::string method = "POST";
    // Zero: the transport's default request timeout.
    std::chrono::milliseconds timeout{0};
};

enum class TelemetryOutcome {
    responded,  // the server answered; see statusCode (any status, 5xx included)
    failed,     // no HTTP answer: connection refused, DNS, TLS, timeout, aborted at shutdown
    dropped,    // never sent: pushed out of the full queue, or posted after shutdown
    disabled,   // never sent: the URL has no host (telemetry not configured)
};

const char* toString(TelemetryOutcome outcome) noexcept;

struct TelemetryResponse {
    TelemetryOutcome outcome = TelemetryOutcome::failed;
    int statusCode = 0;        // the HTTP status when `responded`, else 0
    TelemetryHeaders headers;  // response headers when `responded`
    std::string body;          // response body when `responded`
    std::string errorDescription;  // why, when `failed`; never contains the URL

    bool succeeded() const noexcept {
        return outcome == TelemetryOutcome::responded && statusCode >= 200 && statusCode < 300;
    }
};

struct TelemetryTransportOptions {
    // Names the thread ("<label>" truncated to 15 characters) and tags log lines.
    std::string label = "telemetry";
    // Requests waiting to be sent (not counting those in flight); at least 1.
    std::size_t queueCapacity = 100;
    // Requests on the wire at once; at least 1.
    std::size_t maxConcurrentRequests = 2;
    std::chrono::milliseconds requestTimeout{30'000};
    // Where requests go out; null: the process-wide `http::sharedNetworking()`.
    std::shared_ptr<http::Networking> networking;
    // Runs the queue, the exchanges and every completion, one job at a time;
    // null: a serial executor with a thread of its own, named by `label`.
    // Tests hand in a ManualExecutor to decide when the queue moves. With an
    // executor handed in, `shutdown` (and so the destructor, unless shut down
    // before) waits for one job on it: call it where that job can run.
    std::shared_ptr<concurrencykit::Executor> executor;
};

struct TelemetryTransportStatistics {
    std::size_t queued = 0;    // waiting to be sent
    std::size_t inFlight = 0;  // on the wire
    std::size_t dropped = 0;   // ever pushed out of the queue or refused after shutdown
    std::size_t completed = 0; // ever finished as `responded` or `failed`
};

class TelemetryTransport {
public:
    using Completion = std::function<void(const TelemetryResponse&)>;

    // Starts the transport's thread (unless an executor is handed in). The
    // transport is free-threaded.
    static std::shared_ptr<TelemetryTransport> make(TelemetryTransportOptions options = {});

    // Shuts down (see `shutdown`). Its thread ends once the exchanges it
    // aborted have wound down.
    ~TelemetryTransport();
    TelemetryTransport(const TelemetryTransport&) = delete;
    TelemetryTransport& operator=(const TelemetryTransport&) = delete;

    // Queues `request`; `completion` (optional) runs once with its outcome on
    // the transport's thread. Never blocks and never throws for bad input.
    void post(TelemetryRequest request, Completion completion = {});

    // The same as a task: gives the response once the request ends. Cancelling
    // the awaiting task aborts the request and throws CancellationError.
    concurrencykit::Task<TelemetryResponse> send(TelemetryRequest request);

    // Waiting and in-flight requests, and totals since start.
    TelemetryTransportStatistics statistics() const;

    // Aborts requests in flight (they complete as `failed`), drops those
    // waiting (`dropped`), and refuses later posts (`dropped`, completed on the
    // global executor). Idempotent and callable from any thread, a completion
    // included; the completions of aborted and waiting requests have run when
    // it returns.
    void shutdown();

    const TelemetryTransportOptions& options() const noexcept;

    struct Impl;
    explicit TelemetryTransport(std::shared_ptr<Impl> impl);

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace lumora::platform
