#pragma once

// The error-reporting client: breadcrumbs, scope and user, error, message and
// event capture, and transactions with spans, delivered over HTTP to the
// project named by the DSN.
//
// Capturing never blocks: the report is built on the caller's thread, queued
// in memory (at most `maxQueuedEnvelopes`; past that the oldest waiting report
// is dropped) and handed to a TelemetryTransport by a background serial
// executor. Failed deliveries are not retried. Without a DSN the client is
// disabled and silent: it keeps its scope but sends and logs nothing. A
// malformed DSN disables it the same way after one warning.
//
// Wire format. Each report is one HTTP request
//
//     POST <scheme>://<host>[:<port>][<path prefix>]/api/<projectId>/envelope
//     Content-Type: application/json
//     X-Lumora-Error-Reporting: key=<publicKey>, client=lumora-error-reporting/1
//
// whose body is one JSON object (times are seconds since the Unix epoch, as
// numbers with fractions; keys that have no value are left out):
//
//     {"version": 1, "sentAt": <time>, "client": "lumora-error-reporting/1",
//      "type": "event" | "transaction", "item": {...}}
//
// An "event" item:
//     {"eventId": <32 hex>, "timestamp": <time>, "level": "debug"|"info"|"warning"|"error"|"fatal",
//      "message": <text>, "exception": {"type": <text>, "value": <text>},
//      "release": <text>, "environment": <text>, "tags": {<key>: <text>...},
//      "user": {"id": <text>},
//      "breadcrumbs": [{"timestamp", "level", "category", "type", "message"}...]}
// A "transaction" item:
//     {"eventId", "name", "op", "traceId", "spanId", "parentSpanId", "status": "ok"|"cancelled"|"internal_error",
//      "startTimestamp", "timestamp", "release", "environment", "tags" (scope's, then the span's),
//      "user", "measurements": {<name>: {"value": <number>}}, "data": {<key>: <number>},
//      "spans": [{"spanId", "parentSpanId", "op", "description", "status", "startTimestamp", "timestamp",
//                 "tags", "data"}...]}
// The server answers 2xx when it accepted the report; any other answer drops it.

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Telemetry/ErrorReportingOptions.h"
#include "Telemetry/ErrorReportingScope.h"
#include "Telemetry/ErrorReportingSpan.h"

namespace lumora::platform {

struct ErrorReportingException {
    std::string type;
    std::string value;
    bool operator==(const ErrorReportingException&) const = default;
};

struct ErrorReportingEvent {
    ErrorReportingLevel level = ErrorReportingLevel::error;
    std::string message;  // the formatted message; empty: none
    std::optional<ErrorReportingException> exception;
};

struct ErrorReportingStatistics {
    std::size_t queued = 0;     // waiting for the transport
    std::size_t inDelivery = 0; // handed to the transport, not yet answered
    std::size_t delivered = 0;  // answered 2xx
    std::size_t failed = 0;     // answered otherwise, or no answer
    std::size_t dropped = 0;    // pushed out of a full queue or sampled out
};

class ErrorReportingClient : public std::enable_shared_from_this<ErrorReportingClient> {
public:
    using ConfigureOptions = std::function<void(ErrorReportingOptions&)>;

    // The process-wide client: starts a client and installs it, replacing
    // (and releasing) the previous one. `configure` is called once,
    // synchronously, with default options.
    static std::shared_ptr<ErrorReportingClient> start(const ConfigureOptions& configure);
    // The installed client; a disabled one until `start`.
    static std::shared_ptr<ErrorReportingClient> current();

    // A client that is not installed process-wide.
    static std::shared_ptr<ErrorReportingClient> make(const ConfigureOptions& configure);

    ~ErrorReportingClient();
    ErrorReportingClient(const ErrorReportingClient&) = delete;
    ErrorReportingClient& operator=(const ErrorReportingClient&) = delete;

    // Whether reports are sent (a valid DSN was given).
    bool isEnabled() const noexcept;
    // The options the client started with (the transport member included).
    const ErrorReportingOptions& options() const noexcept;
    const ErrorReportingProfilingOptions& profilingOptions() const noexcept;

    void addBreadcrumb(ErrorReportingBreadcrumb breadcrumb);
    void setUser(std::optional<ErrorReportingUser> user);
    void configureScope(const std::function<void(ErrorReportingScope&)>& change);
    ErrorReportingScope scope() const;

    // Each gives the new event's id (32 hexadecimal digits), or an empty text
    // when nothing is sent (disabled, or sampled out).
    std::string captureError(const std::exception& error);
    std::string captureError(std::exception_ptr error);
    // At level info.
    std::string captureMessage(const std::string& message);
    std::string captureEvent(ErrorReportingEvent event);

    // Starts a transaction; it is not bound to the scope. Its sampling
    // decision is the context's parent decision when there is one, else
    // drawn against `tracesSampleRate`.
    std::shared_ptr<ErrorReportingSpan> startTransaction(const TransactionContext& context);

    // Waits until every report captured before the call has been answered or
    // dropped, at most `timeout`. True when nothing is left. Must not be
    // called from a transport completion.
    bool flush(std::chrono::milliseconds timeout);

    ErrorReportingStatistics statistics() const;

    struct Impl;
    struct Token {};
    ErrorReportingClient(Token, std::unique_ptr<Impl> impl);

private:
    friend class ErrorReportingSpan;
    // A finished, sampled transaction in its wire form, without the scope.
    void submitTransaction(nlohmann::json item);

    std::unique_ptr<Impl> impl_;
};

}  // namespace lumora::platform
