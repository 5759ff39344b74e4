#include "platform/Telemetry/TelemetryTransport.h"

#include <QByteArray>
#include <QMetaEnum>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "ConcurrencyKit/Continuation.h"
#include "ConcurrencyKit/Executor.h"
#include "FernhollowLogger/Logger.h"
#include "platform/MainLoop/QtWorkerThread.h"

namespace lumora::platform {

namespace ck = lumora::concurrencykit;

const char* toString(TelemetryOutcome outcome) noexcept {
    switch (outcome) {
        case TelemetryOutcome::responded: return "responded";
        case TelemetryOutcome::failed: return "failed";
        case TelemetryOutcome::dropped: return "dropped";
        case TelemetryOutcome::disabled: return "disabled";
    }
    return "unknown";
}

namespace {

const fernhollowlogger::Logger& logger() {
    static const fernhollowlogger::Logger log("Telemetry");
    return log;
}

// Scheme, host, port and path only: queries and user info may carry credentials.
std::string redacted(const QUrl& url) {
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString().toStdString();
}

bool hasControlCharacters(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

bool isToken(const std::string& text) {
    if (text.empty()) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

TelemetryResponse outcomeOnly(TelemetryOutcome outcome, std::string why = {}) {
    TelemetryResponse response;
    response.outcome = outcome;
    response.errorDescription = std::move(why);
    return response;
}

std::string networkErrorName(QNetworkReply::NetworkError error) {
    const char* key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return key ? key : "UnknownNetworkError";
}

}  // namespace

struct TelemetryTransport::Impl : std::enable_shared_from_this<TelemetryTransport::Impl> {
    struct Pending {
        std::uint64_t id = 0;
        TelemetryRequest request;
        Completion completion;
    };
    struct Finished {
        Completion completion;
        TelemetryResponse response;
    };

    explicit Impl(TelemetryTransportOptions o) : options(std::move(o)) {
        options.queueCapacity = std::max<std::size_t>(options.queueCapacity, 1);
        options.maxConcurrentRequests = std::max<std::size_t>(options.maxConcurrentRequests, 1);
        if (options.requestTimeout <= std::chrono::milliseconds::zero()) options.requestTimeout = std::chrono::milliseconds(30'000);
    }

    TelemetryTransportOptions options;

    // Qt side: the thread and the objects that live on it. Jobs posted to
    // `context` hold the Impl weakly and keep it alive while they run.
    std::unique_ptr<QtWorkerThread> worker;
    QObject* context = nullptr;                // lives on `thread`
    QNetworkAccessManager* network = nullptr;  // created and deleted on `thread`
    std::unordered_map<std::uint64_t, QNetworkReply*> replies;  // touched on `thread` only

    mutable std::mutex mutex;
    std::deque<Pending> queue;
    std::vector<Finished> finished;  // completions owed without a network round trip
    std::size_t inFlight = 0;
    std::size_t droppedTotal = 0;
    std::size_t completedTotal = 0;
    std::uint64_t nextID = 1;
    bool stopped = false;
    bool pumpScheduled = false;

    // Posts `job` to the transport thread. Only while not stopped (mutex held),
    // so `context` is alive.
    template <class F>
    void postLocked(F job) {
        QMetaObject::invokeMethod(
            context,
            [weak = weak_from_this(), job = std::move(job)]() mutable {
                if (auto self = weak.lock()) job(*self);
            },
            Qt::QueuedConnection);
    }

    // Any thread. Returns the request's id (0 when refused after shutdown).
    std::uint64_t enqueue(TelemetryRequest request, Completion completion) {
        std::unique_lock lock(mutex);
        if (stopped) {
            ++droppedTotal;
            lock.unlock();
            if (completion) {
                ck::globalExecutor()->enqueue([completion = std::move(completion)] {
                    complete(completion, outcomeOnly(TelemetryOutcome::dropped, "the transport is shut down"));
                });
            }
            return 0;
        }
        std::uint64_t id = nextID++;
        if (queue.size() >= options.queueCapacity) {
            Pending oldest = std::move(queue.front());
            queue.pop_front();
            ++droppedTotal;
            finished.push_back({std::move(oldest.completion), outcomeOnly(TelemetryOutcome::dropped, "the queue is full")});
        }
        queue.push_back({id, std::move(request), std::move(completion)});
        if (!pumpScheduled) {
            pumpScheduled = true;
            postLocked([](Impl& self) { self.pump(); });
        }
        return id;
    }

    // Any thread: asks the transport thread to abort one request.
    void requestAbort(std::uint64_t id) {
        std::lock_guard lock(mutex);
        if (stopped || id == 0) return;
        postLocked([id](Impl& self) { self.abort(id); });
    }

    static void complete(const Completion& completion, const TelemetryResponse& response) {
        if (!completion) return;
        try {
            completion(response);
        } catch (...) {
            // A completion's failure stays with it.
        }
    }

    // Transport thread: runs owed completions and starts requests up to the limit.
    void pump() {
        for (;;) {
            std::vector<Finished> owed;
            std::optional<Pending> next;
            {
                std::lock_guard lock(mutex);
                pumpScheduled = false;
                owed.swap(finished);
                if (!stopped && network && inFlight < options.maxConcurrentRequests && !queue.empty()) {
                    next.emplace(std::move(queue.front()));
                    queue.pop_front();
                    ++inFlight;
                }
            }
            for (auto& item : owed) complete(item.completion, item.response);
            if (!next) return;
            start(std::move(*next));
        }
    }

    // Ends a request that never reached the network.
    void finishLocally(Pending& pending, TelemetryResponse response) {
        {
            std::lock_guard lock(mutex);
            --inFlight;
            if (response.outcome == TelemetryOutcome::failed) ++completedTotal;
        }
        complete(pending.completion, response);
    }

    void start(Pending pending) {
        const TelemetryRequest& request = pending.request;
        QUrl url(QString::fromStdString(request.url), QUrl::StrictMode);
        if (url.host().isEmpty()) {
            if (!request.url.empty() && !url.isValid()) {
                logger().warning([] { return std::string("telemetry request refused: the URL is malformed"); });
                finishLocally(pending, outcomeOnly(TelemetryOutcome::failed, "malformed URL"));
            } else {
                finishLocally(pending, outcomeOnly(TelemetryOutcome::disabled));
            }
            return;
        }
        if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https")) {
            logger().warning([&] { return "telemetry request refused: unsupported URL " + redacted(url); });
            finishLocally(pending, outcomeOnly(TelemetryOutcome::failed, "unsupported URL"));
            return;
        }
        if (!isToken(request.method)) {
            logger().warning([&] { return "telemetry request refused: invalid method for " + redacted(url); });
            finishLocally(pending, outcomeOnly(TelemetryOutcome::failed, "invalid method"));
            return;
        }
        QNetworkRequest networkRequest(url);
        for (const auto& [name, value] : request.headers) {
            if (!isToken(name) || hasControlCharacters(value)) {
                logger().warning([&] { return "telemetry request refused: an invalid header for " + redacted(url); });
                finishLocally(pending, outcomeOnly(TelemetryOutcome::failed, "invalid header"));
                return;
            }
            networkRequest.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
        }
        auto timeout = request.timeout > std::chrono::milliseconds::zero() ? request.timeout : options.requestTimeout;
        networkRequest.setTransferTimeout(static_cast<int>(std::min<std::int64_t>(timeout.count(), INT32_MAX)));
        networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);

        QNetworkReply* reply =
            request.method == "GET"
                ? network->get(networkRequest)
                : network->sendCustomRequest(networkRequest, QByteArray::fromStdString(request.method),
                                             QByteArray::fromStdString(request.body));
        std::uint64_t id = pending.id;
        replies[id] = reply;
        QObject::connect(reply, &QNetworkReply::finished, context,
                         [weak = weak_from_this(), reply, id, completion = std::move(pending.completion),
                          where = redacted(url)] {
                             if (auto self = weak.lock()) self->onFinished(reply, id, completion, where);
                         });
    }

    void onFinished(QNetworkReply* reply, std::uint64_t id, const Completion& completion, const std::string& where) {
        replies.erase(id);
        TelemetryResponse response;
        QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && status.toInt() > 0) {
            response.outcome = TelemetryOutcome::responded;
            response.statusCode = status.toInt();
            for (const auto& pair : reply->rawHeaderPairs())
                response.headers.emplace_back(pair.first.toStdString(), pair.second.toStdString());
            response.body = reply->readAll().toStdString();
            if (!response.succeeded())
                logger().debug([&] { return where + " answered HTTP " + std::to_string(response.statusCode); });
        } else {
            response.outcome = TelemetryOutcome::failed;
            response.errorDescription = networkErrorName(reply->error());
            logger().debug([&] { return where + " failed: " + response.errorDescription; });
        }
        reply->deleteLater();
        {
            std::lock_guard lock(mutex);
            --inFlight;
            ++completedTotal;
        }
        complete(completion, response);
        pump();
    }

    // Transport thread: aborts one request, waiting or in flight.
    void abort(std::uint64_t id) {
        std::optional<Pending> removed;
        {
            std::lock_guard lock(mutex);
            auto it = std::find_if(queue.begin(), queue.end(), [id](const Pending& p) { return p.id == id; });
            if (it != queue.end()) {
                removed.emplace(std::move(*it));
                queue.erase(it);
                ++droppedTotal;
            }
        }
        if (removed) {
            complete(removed->completion, outcomeOnly(TelemetryOutcome::dropped, "cancelled"));
            return;
        }
        if (auto reply = replies.find(id); reply != replies.end()) reply->second->abort();
    }

    // Transport thread: the last job before its loop ends.
    void stopOnThread() {
        std::deque<Pending> waiting;
        std::vector<Finished> owed;
        {
            std::lock_guard lock(mutex);
            waiting.swap(queue);
            owed.swap(finished);
            droppedTotal += waiting.size();
        }
        for (auto& item : owed) complete(item.completion, item.response);
        for (auto& item : waiting) complete(item.completion, outcomeOnly(TelemetryOutcome::dropped, "the transport is shut down"));
        // Aborting finishes a reply at once, which completes it as failed.
        std::vector<QNetworkReply*> open;
        for (auto& [id, reply] : replies) open.push_back(reply);
        for (QNetworkReply* reply : open) reply->abort();
        replies.clear();
        // Deferred: this may run inside a reply's signal. Deferred deletions run as the thread ends.
        if (network) network->deleteLater();
        network = nullptr;
    }

    void shutdown() {
        {
            std::lock_guard lock(mutex);
            if (stopped) return;
            stopped = true;
        }
        // `context` dies with the thread.
        worker->stop([this] { stopOnThread(); });
        context = nullptr;
    }
};

std::shared_ptr<TelemetryTransport> TelemetryTransport::make(TelemetryTransportOptions options) {
    auto impl = std::make_shared<Impl>(std::move(options));
    Impl* raw = impl.get();
    impl->worker = std::make_unique<QtWorkerThread>(impl->options.label, [raw](QObject* context) {
        raw->context = context;
        raw->network = new QNetworkAccessManager(context);
    });
    return std::make_shared<TelemetryTransport>(std::move(impl));
}

TelemetryTransport::TelemetryTransport(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

TelemetryTransport::~TelemetryTransport() { impl_->shutdown(); }

void TelemetryTransport::post(TelemetryRequest request, Completion completion) {
    impl_->enqueue(std::move(request), std::move(completion));
}

const TelemetryTransportOptions& TelemetryTransport::options() const noexcept { return impl_->options; }

TelemetryTransportStatistics TelemetryTransport::statistics() const {
    std::lock_guard lock(impl_->mutex);
    return {impl_->queue.size(), impl_->inFlight, impl_->droppedTotal, impl_->completedTotal};
}

void TelemetryTransport::shutdown() { impl_->shutdown(); }

namespace {

// Meets the request's completion and the task's cancellation: whichever comes first resumes the task.
struct SendSlot {
    std::mutex mutex;
    bool cancelled = false;
    std::uint64_t id = 0;
    std::optional<ck::Continuation<TelemetryResponse>> continuation;
};

}  // namespace

// Holds the Impl, not the transport: the task may outlive it, and then its request is dropped.
static ck::Task<TelemetryResponse> sendThrough(std::shared_ptr<TelemetryTransport::Impl> impl, TelemetryRequest request) {
    auto slot = std::make_shared<SendSlot>();
    auto delivery = ck::withContinuation<TelemetryResponse>(
        [impl, slot, request = std::move(request)](ck::Continuation<TelemetryResponse> continuation) mutable {
            std::unique_lock lock(slot->mutex);
            if (slot->cancelled) {
                lock.unlock();
                continuation.resumeThrowing(ck::CancellationError());
                return;
            }
            slot->continuation = continuation;
            lock.unlock();
            std::uint64_t id = impl->enqueue(std::move(request), [continuation](const TelemetryResponse& response) {
                continuation.resume(response);
            });
            lock.lock();
            slot->id = id;
            if (slot->cancelled) {
                lock.unlock();
                impl->requestAbort(id);
            }
        });
    co_return co_await ck::withCancellationHandler(std::move(delivery), [impl, slot] {
        std::unique_lock lock(slot->mutex);
        slot->cancelled = true;
        auto continuation = slot->continuation;
        std::uint64_t id = slot->id;
        lock.unlock();
        if (continuation) continuation->resumeThrowing(ck::CancellationError());
        if (id) impl->requestAbort(id);
    });
}

ck::Task<TelemetryResponse> TelemetryTransport::send(TelemetryRequest request) {
    return sendThrough(impl_, std::move(request));
}

}  // namespace lumora::platform
