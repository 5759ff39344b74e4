/*
 * Turns errors, messages and finished transactions into JSON reports and passes them to a
 * transport from a background executor. A capture stamps its report with the current scope under
 * the mutex and queues it; a push with no drain scheduled starts one, which posts the reports in
 * order, and the transport's answer ends in finishDelivery. That mutex guards the scope, the queue
 * and the counters that flush and statistics read, while options, endpoint, transport and executor
 * are set in make and not changed afterwards. A separate mutex guards the process-wide client that
 * start installs and current returns.
 */
#include "Telemetry/ErrorReportingClient.h"

#include <cxxabi.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <random>
#include <typeinfo>

#include <nlohmann/json.hpp>

#include "ConcurrencyKit/Executor.h"
#include "FernhollowLogger/Logger.h"
#include "Telemetry/ErrorReportingDsn.h"
#include "Telemetry/TelemetryTransport.h"

namespace lumora::platform {

namespace ck = lumora::concurrencykit;
namespace fl = lumora::fernhollowlogger;

namespace {

constexpr const char* kClientName = "lumora-error-reporting/1";

double now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Uniform in [0, 1).
double randomUnit() {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

std::string typeName(const std::type_info& type) {
    int status = 0;
    // The demangled name is malloc'ed and owned here, so it is copied into name before the free.
    // On failure the pointer is null, which free accepts, and the raw name is used.
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled) ? demangled : type.name();
    std::free(demangled);
    return name;
}

fl::LogLevel logLevel(ErrorReportingLevel level) {
    switch (level) {
        case ErrorReportingLevel::debug: return fl::LogLevel::debug;
        case ErrorReportingLevel::info: return fl::LogLevel::info;
        case ErrorReportingLevel::warning: return fl::LogLevel::warning;
        case ErrorReportingLevel::error: return fl::LogLevel::error;
        case ErrorReportingLevel::fatal: return fl::LogLevel::critical;
    }
    return fl::LogLevel::error;
}

nlohmann::json tagsJson(const std::vector<std::pair<std::string, std::string>>& tags) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : tags) object[key] = value;
    return object;
}

}  // namespace

struct ErrorReportingClient::Impl {
    struct Report {
        const char* type;  // "event" or "transaction"
        nlohmann::json item;
    };

    ErrorReportingOptions options;
    ErrorReportingProfilingOptions profiling;
    bool enabled = false;
    std::string endpoint;
    TelemetryHeaders headers;
    // Null while the client is disabled, like executor; the capture paths test enabled before they
    // reach either.
    std::shared_ptr<TelemetryTransport> transport;
    std::shared_ptr<ck::SerialExecutor> executor;
    fl::Logger logger{"ErrorReporting"};

    mutable std::mutex mutex;
    std::condition_variable settled;
    ErrorReportingScope scope;
    std::deque<Report> queue;
    // True from the push that schedules a drain until that drain finds the queue empty, so at most
    // one is pending or running.
    bool drainScheduled = false;
    std::size_t inDelivery = 0;
    std::size_t delivered = 0;
    std::size_t failed = 0;
    std::size_t dropped = 0;
    bool failing = false;  // the last delivery failed; logged once per run of failures

    // Takes a callable that builds the text, so a message below the threshold is not passed on to
    // the logger.
    template <class F>
    void diagnose(ErrorReportingLevel level, F&& message) const {
        if (level < options.diagnosticLevel) return;
        logger.log(logLevel(level), std::forward<F>(message));
    }

    // Mutex held. Release, environment, scope tags and user.
    void stamp(nlohmann::json& item) const {
        if (!options.releaseName.empty()) item["release"] = options.releaseName;
        item["environment"] = options.environment;
        if (!scope.tags.empty()) {
            nlohmann::json tags = tagsJson(scope.tags);
            // The item's own tags are merged over the scope's: scope env=a, team=x with own env=b
            // gives env=b, team=x.
            if (auto own = item.find("tags"); own != item.end()) tags.update(*own);  // the span's tags win
            item["tags"] = std::move(tags);
        }
        if (scope.user) item["user"] = {{"id", scope.user->userId}};
    }

    // Mutex held.
    void pushLocked(const char* type, nlohmann::json item, const std::shared_ptr<ErrorReportingClient>& self) {
        // A limit of 0 counts as 1, so the new report has a place. With a limit of 2 and two
        // waiting, the oldest goes and the new one makes two again.
        if (queue.size() >= std::max<std::size_t>(options.maxQueuedEnvelopes, 1)) {
            queue.pop_front();
            ++dropped;
        }
        queue.push_back({type, std::move(item)});
        if (!drainScheduled) {
            drainScheduled = true;
            // The task holds a strong pointer, so the client outlives its last outside owner until
            // the queue is drained.
            executor->enqueue([self] { self->impl_->drain(self); });
        }
    }

    // On the background executor: serialises the queued reports and hands them to the transport.
    void drain(const std::shared_ptr<ErrorReportingClient>& self) {
        for (;;) {
            Report report;
            {
                std::lock_guard lock(mutex);
                if (queue.empty()) {
                    // Cleared under the same lock as the empty check: a push either comes before
                    // it and is taken by this loop, or comes after it and schedules a new drain.
                    // Clearing it later could strand a report.
                    drainScheduled = false;
                    settled.notify_all();
                    return;
                }
                report = std::move(queue.front());
                queue.pop_front();
                // Counted in the same locked step as the pop, so flush cannot find the report in
                // neither place.
                ++inDelivery;
            }
            std::string body;
            try {
                nlohmann::json envelope = {{"version", 1}, {"sentAt", now()}, {"client", kClientName},
                                           {"type", report.type}, {"item", std::move(report.item)}};
                // Invalid UTF-8 from a caller's text is replaced rather than failing the report.
                body = envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            } catch (const std::exception& error) {
                // The report already counts as in delivery, so this failure has to go through
                // finishDelivery too, or flush would wait out its timeout.
                finishDelivery(false, std::string("could not encode a report: ") + error.what());
                continue;
            }
            // A weak pointer, so an unanswered request does not keep the client alive; an answer
            // that comes after it is gone is ignored. post is called without the mutex, since the
            // completion takes it in finishDelivery.
            std::weak_ptr<ErrorReportingClient> weak = self;
            transport->post({endpoint, headers, std::move(body)}, [weak](const TelemetryResponse& response) {
                auto client = weak.lock();
                if (!client) return;
                if (response.succeeded()) {
                    client->impl_->finishDelivery(true, {});
                } else if (response.outcome == TelemetryOutcome::responded) {
                    client->impl_->finishDelivery(false, "HTTP " + std::to_string(response.statusCode));
                } else if (response.outcome == TelemetryOutcome::dropped) {
                    client->impl_->finishDelivery(false, {}, true);
                } else {
                    client->impl_->finishDelivery(false, response.errorDescription);
                }
            });
        }
    }

    // Counts one outcome, then gives up the report's place in delivery. A warning is due only when
    // failing turns from false to true: failure, failure, success, failure logs twice. A drop by
    // the transport leaves failing as it was. The logging sits between the two locked sections, so
    // the logger does not run under the mutex.
    void finishDelivery(bool ok, const std::string& why, bool wasDropped = false) {
        bool report = false;
        {
            std::lock_guard lock(mutex);
            if (ok) ++delivered;
            else if (wasDropped) ++dropped;
            else ++failed;
            if (!ok && !wasDropped) {
                report = !failing;
                failing = true;
            } else if (ok) {
                failing = false;
            }
        }
        if (report) diagnose(ErrorReportingLevel::warning, [&] { return "error reports are not being delivered: " + why; });
        // Settled only now: a flush that returns has its warning written too.
        std::lock_guard lock(mutex);
        --inDelivery;
        settled.notify_all();
    }

    // Mutex held, so the scope cannot change while the item is built. Breadcrumbs are copied, not
    // consumed: later events carry them again until newer ones push them out.
    std::string captureLocked(nlohmann::json item, const std::shared_ptr<ErrorReportingClient>& self) {
        std::string eventId = TraceId::random().hex();
        item["eventId"] = eventId;
        item["timestamp"] = now();
        stamp(item);
        nlohmann::json breadcrumbs = nlohmann::json::array();
        for (const auto& crumb : scope.breadcrumbs) {
            breadcrumbs.push_back({{"timestamp", crumb.timestamp},
                                   {"level", toString(crumb.level)},
                                   {"category", crumb.category},
                                   {"type", crumb.type},
                                   {"message", crumb.message}});
        }
        if (!breadcrumbs.empty()) item["breadcrumbs"] = std::move(breadcrumbs);
        pushLocked("event", std::move(item), self);
        return eventId;
    }
};

namespace {

std::mutex& slotMutex() {
    static std::mutex mutex;
    return mutex;
}

// Read or replace only with slotMutex held.
std::shared_ptr<ErrorReportingClient>& slot() {
    static std::shared_ptr<ErrorReportingClient> client;
    return client;
}

}  // namespace

std::shared_ptr<ErrorReportingClient> ErrorReportingClient::start(const ConfigureOptions& configure) {
    // Built before slotMutex is taken, so the configure callback may itself call current. When two
    // starts overlap, the later exchange wins and each caller still gets its own client.
    auto client = make(configure);
    std::shared_ptr<ErrorReportingClient> previous;
    {
        std::lock_guard lock(slotMutex());
        previous = std::exchange(slot(), client);
    }
    return client;  // `previous` is released outside the lock
}

std::shared_ptr<ErrorReportingClient> ErrorReportingClient::current() {
    std::lock_guard lock(slotMutex());
    // Installs a disabled client on first use, so callers get a non-null pointer. Scope changes
    // made on it stay with it; start does not carry them over.
    if (!slot()) slot() = make({});
    return slot();
}

std::shared_ptr<ErrorReportingClient> ErrorReportingClient::make(const ConfigureOptions& configure) {
    auto impl = std::make_unique<Impl>();
    // The order matters: configure may set the profiling and initial-scope callbacks that are
    // called next.
    if (configure) configure(impl->options);
    if (impl->options.configureProfiling) impl->options.configureProfiling(impl->profiling);
    if (impl->options.initialScope) impl->scope = impl->options.initialScope(ErrorReportingScope{});
    while (impl->scope.breadcrumbs.size() > impl->options.maxBreadcrumbs) impl->scope.breadcrumbs.pop_front();

    const std::string& dsnText = impl->options.dsn;
    bool blank = dsnText.find_first_not_of(" \t\r\n") == std::string::npos;
    if (!blank) {
        auto parsed = ErrorReportingDsn::parse(dsnText);
        if (parsed.dsn) {
            impl->enabled = true;
            impl->endpoint = parsed.dsn->envelopeUrl();
            impl->headers = {{"Content-Type", "application/json"},
                             {"X-Lumora-Error-Reporting", "key=" + parsed.dsn->publicKey + ", client=" + kClientName}};
            impl->transport = impl->options.transport;
            if (!impl->transport) {
                impl->transport = TelemetryTransport::make(
                    {.label = "error-reports", .queueCapacity = std::max<std::size_t>(impl->options.maxQueuedEnvelopes, 1)});
            }
            impl->executor = ck::SerialExecutor::make("error-reporting", ck::globalExecutor());
        } else {
            // Never log the DSN itself: it carries the project's key.
            impl->logger.warning([&] { return "error reporting is disabled: the DSN is malformed (" + parsed.error + ")"; });
        }
    } else {
        impl->logger.info([] { return std::string("error reporting is off: no DSN is configured"); });
    }
    return std::make_shared<ErrorReportingClient>(Token{}, std::move(impl));
}

ErrorReportingClient::ErrorReportingClient(Token, std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defaulted here because unique_ptr needs the complete Impl to delete it.
ErrorReportingClient::~ErrorReportingClient() = default;

bool ErrorReportingClient::isEnabled() const noexcept { return impl_->enabled; }
const ErrorReportingOptions& ErrorReportingClient::options() const noexcept { return impl_->options; }
const ErrorReportingProfilingOptions& ErrorReportingClient::profilingOptions() const noexcept { return impl_->profiling; }

void ErrorReportingClient::addBreadcrumb(ErrorReportingBreadcrumb breadcrumb) {
    if (breadcrumb.timestamp == 0) breadcrumb.timestamp = now();
    std::lock_guard lock(impl_->mutex);
    // With a limit of 0 the loop below would go on to pop from an empty deque. With a limit of 3
    // and three held, it removes one and the push makes three again.
    if (impl_->options.maxBreadcrumbs == 0) return;
    while (impl_->scope.breadcrumbs.size() >= impl_->options.maxBreadcrumbs) impl_->scope.breadcrumbs.pop_front();
    impl_->scope.breadcrumbs.push_back(std::move(breadcrumb));
}

void ErrorReportingClient::setUser(std::optional<ErrorReportingUser> user) {
    std::lock_guard lock(impl_->mutex);
    impl_->scope.user = std::move(user);
}

void ErrorReportingClient::configureScope(const std::function<void(ErrorReportingScope&)>& change) {
    if (!change) return;
    std::lock_guard lock(impl_->mutex);
    // Runs with the mutex held, and std::mutex is not recursive, so change must not call this
    // client's scope, capture, flush or statistics methods. Breadcrumbs beyond the limit are
    // trimmed afterwards, oldest first.
    change(impl_->scope);
    while (impl_->scope.breadcrumbs.size() > impl_->options.maxBreadcrumbs) impl_->scope.breadcrumbs.pop_front();
}

ErrorReportingScope ErrorReportingClient::scope() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->scope;
}

std::string ErrorReportingClient::captureError(const std::exception& error) {
    ErrorReportingEvent event;
    event.level = ErrorReportingLevel::error;
    // typeid on the reference gives the dynamic type, so a derived error is reported under its own
    // class name.
    event.exception = ErrorReportingException{typeName(typeid(error)), error.what()};
    return captureEvent(std::move(event));
}

std::string ErrorReportingClient::captureError(std::exception_ptr error) {
    // rethrow_exception requires a non-null pointer, so null is turned away first.
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return captureError(e);
    } catch (...) {
        ErrorReportingEvent event;
        event.exception = ErrorReportingException{"unknown exception", ""};
        return captureEvent(std::move(event));
    }
}

std::string ErrorReportingClient::captureMessage(const std::string& message) {
    return captureEvent({ErrorReportingLevel::info, message, std::nullopt});
}

std::string ErrorReportingClient::captureEvent(ErrorReportingEvent event) {
    if (!impl_->enabled) return {};
    nlohmann::json item;
    item["level"] = toString(event.level);
    if (!event.message.empty()) item["message"] = std::move(event.message);
    if (event.exception) item["exception"] = {{"type", event.exception->type}, {"value", event.exception->value}};
    std::lock_guard lock(impl_->mutex);
    double rate = impl_->options.sampleRate;
    // A rate of 1 or more skips the draw; 0 or less drops the event. NaN fails both comparisons
    // and drops it too. At 0.25, a draw of 0.2 keeps the event and 0.3 drops it.
    if (!(rate >= 1.0) && !(randomUnit() < rate)) {
        ++impl_->dropped;
        return {};
    }
    return impl_->captureLocked(std::move(item), shared_from_this());
}

std::shared_ptr<ErrorReportingSpan> ErrorReportingClient::startTransaction(const TransactionContext& context) {
    SampleDecision decision = context.parentSampled;
    if (decision == SampleDecision::undecided) {
        const auto& rate = impl_->options.tracesSampleRate;
        // An unset rate means not sampled. This is the only draw for a transaction:
        // submitTransaction makes none.
        decision = rate && randomUnit() < *rate ? SampleDecision::yes : SampleDecision::no;
    }
    return ErrorReportingSpan::makeTransaction(weak_from_this(), context, decision, impl_->options.maxSpans);
}

// Unlike an event, the item gets no timestamp or breadcrumbs here, only an id and the scope's
// stamp.
void ErrorReportingClient::submitTransaction(nlohmann::json item) {
    if (!impl_->enabled) return;
    item["eventId"] = TraceId::random().hex();
    std::lock_guard lock(impl_->mutex);
    impl_->stamp(item);
    impl_->pushLocked("transaction", std::move(item), shared_from_this());
}

bool ErrorReportingClient::flush(std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mutex);
    // Reports captured during the wait count too, so steady traffic can use up the timeout; a
    // timeout of 0 just tests the present state. Waiting inside a completion would hold up the
    // finishDelivery call that lowers inDelivery.
    return impl_->settled.wait_for(lock, timeout, [&] {
        return impl_->queue.empty() && !impl_->drainScheduled && impl_->inDelivery == 0;
    });
}

ErrorReportingStatistics ErrorReportingClient::statistics() const {
    std::lock_guard lock(impl_->mutex);
    return {impl_->queue.size(), impl_->inDelivery, impl_->delivered, impl_->failed, impl_->dropped};
}

}  // namespace lumora::platform
