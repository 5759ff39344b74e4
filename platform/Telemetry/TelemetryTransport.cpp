/*
 * Queues telemetry requests in memory and sends them through the networking layer, a limited
 * number at once, handing each outcome to a completion. A posted request waits in a bounded queue
 * until a pump job on the executor moves it to the running table and spawns its exchange; the end
 * of that exchange frees the place and pumps again. One mutex guards the queue, the table and the
 * counters, and completions run after it is released, so a completion may post again. The
 * awaitable form wraps the same queue and adds cancellation. Shutdown stops intake, then ends
 * whatever is waiting or running with an outcome of its own.
 */
#include "Telemetry/TelemetryTransport.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "ConcurrencyKit/Continuation.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/Logger.h"
#include "FernhollowLogger/UntrustedText.h"
#include "Foundation/URLComponents.h"
#include "HTTP/Networking.h"
#include "HTTP/LoggableURL.h"

namespace lumora::platform {

namespace ck = lumora::concurrencykit;

// The switch has no default, so a compiler can warn when an enumerator is missing; the last return
// covers values outside the enumeration.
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

// Builds the answer for a request that ended without an HTTP response; the status code, headers
// and body keep their defaults.
TelemetryResponse outcomeOnly(TelemetryOutcome outcome, std::string why = {}) {
    TelemetryResponse response;
    response.outcome = outcome;
    response.errorDescription = std::move(why);
    return response;
}

// What to do with a request before it goes to the network.
enum class Aim { send, notConfigured, malformed };

// An empty URL and one that parses without a host both count as not configured, which ends quietly
// as disabled. Only a URL that cannot be parsed is malformed, which is logged and reported as
// failed.
Aim aimOf(const std::string& url) {
    if (url.empty()) return Aim::notConfigured;
    const auto components = URLComponents::parse(url);
    if (!components) return Aim::malformed;
    const auto host = components->host();
    return host && !host->empty() ? Aim::send : Aim::notConfigured;
}

// A zero or negative request timeout means the transport's default. Milliseconds become fractional
// seconds: 1500 ms gives 1.5.
http::URLRequest urlRequest(const TelemetryRequest& request, std::chrono::milliseconds defaultTimeout) {
    http::URLRequest built(request.url);
    built.httpMethod = request.method;
    for (const auto& [name, value] : request.headers) built.headers.add(name, value);
    // Every method but GET carries its body, an empty one included.
    if (request.method != "GET" || !request.body.empty()) built.body.emplace(request.body.begin(), request.body.end());
    const auto timeout = request.timeout > std::chrono::milliseconds::zero() ? request.timeout : defaultTimeout;
    built.timeoutInterval = std::chrono::duration<double>(timeout).count();
    built.redirectPolicy = http::URLRequest::RedirectPolicy::sameOrigin;
    return built;
}

// Any HTTP status counts as responded, a 500 included; callers must look at the status to tell
// success.
TelemetryResponse responseOf(const http::NetworkResult& result) {
    const auto& [head, body] = result;
    TelemetryResponse response;
    response.outcome = TelemetryOutcome::responded;
    response.statusCode = head.statusCode;
    for (const auto& header : head.headers) response.headers.emplace_back(header.name, header.value);
    response.body.assign(body.begin(), body.end());
    return response;
}

// The error's kind and the transport's detail: neither holds a URL or a header value.
std::string describe(const http::URLError& error) {
    std::string text = http::toString(error.code());
    if (!error.detail().empty()) text += " (" + error.detail() + ")";
    return text;
}

}  // namespace

// A request's completion has one owner at a time: the queue, then `running`, or `finished` when it
// was pushed out. Whoever moves it out under the mutex runs it, which is what keeps it from
// running twice. The Impl must be owned by a shared_ptr, because `later` and `start` depend on
// `weak_from_this`.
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
    // On the wire. Whoever takes it out of `running` runs its completion.
    struct Running {
        Completion completion;
        ck::TaskHandle<void> exchange;
    };

    explicit Impl(TelemetryTransportOptions o) : options(std::move(o)) {
        // At least one place is needed: with a capacity of 0, `enqueue` would take the front of an
        // empty queue. A limit of 0 running requests would leave the queue waiting forever.
        options.queueCapacity = std::max<std::size_t>(options.queueCapacity, 1);
        options.maxConcurrentRequests = std::max<std::size_t>(options.maxConcurrentRequests, 1);
        if (options.requestTimeout <= std::chrono::milliseconds::zero()) options.requestTimeout = std::chrono::milliseconds(30'000);
        if (!options.networking) options.networking = http::sharedNetworking();
        if (options.executor) {
            executor = options.executor;
        } else {
            executor = ck::SerialExecutor::makeWithThread(options.label);
        }
    }

    TelemetryTransportOptions options;
    // Runs the queue: pumping, starting exchanges, their ends and every completion.
    std::shared_ptr<ck::Executor> executor;

    // Guards the members below. `options` and `executor` are settled in the constructor and read
    // without it.
    mutable std::mutex mutex;
    std::deque<Pending> queue;
    std::vector<Finished> finished;  // completions owed without a network round trip
    std::unordered_map<std::uint64_t, Running> running;
    std::size_t droppedTotal = 0;
    std::size_t completedTotal = 0;
    // Starts at 1 so that 0 can mean "no request".
    std::uint64_t nextID = 1;
    bool stopped = false;
    // True while a pump job is on its way, so a burst of posts shares one job.
    bool pumpScheduled = false;

    // Runs `job` on the transport's executor while the Impl lives.
    template <class F>
    void later(F job) {
        // The job holds the Impl weakly, so queued work neither keeps it alive nor touches it
        // after its end; such a job does nothing.
        executor->enqueue([weak = weak_from_this(), job = std::move(job)]() mutable {
            if (auto self = weak.lock()) job(*self);
        });
    }

    // Any thread. Returns the request's id (0 when refused after shutdown).
    std::uint64_t enqueue(TelemetryRequest request, Completion completion) {
        std::unique_lock lock(mutex);
        if (stopped) {
            ++droppedTotal;
            lock.unlock();
            if (completion) {
                // The transport's own executor may already have run its last job, so the refusal
                // is delivered through the global one, and never inside this call.
                ck::globalExecutor()->enqueue([completion = std::move(completion)] {
                    complete(completion, outcomeOnly(TelemetryOutcome::dropped, "the transport is shut down"));
                });
            }
            return 0;
        }
        std::uint64_t id = nextID++;
        // Makes room by giving up the oldest request. With a capacity of 3 and requests 1, 2 and 3
        // waiting, posting 4 leaves 2, 3 and 4. The completion of 1 is only noted as owed here, so
        // it runs on the executor and not on the posting thread.
        if (queue.size() >= options.queueCapacity) {
            Pending oldest = std::move(queue.front());
            queue.pop_front();
            ++droppedTotal;
            finished.push_back({std::move(oldest.completion), outcomeOnly(TelemetryOutcome::dropped, "the queue is full")});
        }
        queue.push_back({id, std::move(request), std::move(completion)});
        if (!pumpScheduled) {
            pumpScheduled = true;
            later([](Impl& self) { self.pump(); });
        }
        return id;
    }

    // Any thread: asks the transport to abort one request.
    void requestAbort(std::uint64_t id) {
        {
            std::lock_guard lock(mutex);
            // After a stop there is nothing left to do, since shutdown ends every request itself.
            if (stopped || id == 0) return;
        }
        later([id](Impl& self) { self.abort(id); });
    }

    // Must be called without the mutex, because the completion may call back into the transport.
    // Swallowing exceptions lets the caller's loop go on to the remaining completions.
    static void complete(const Completion& completion, const TelemetryResponse& response) {
        if (!completion) return;
        try {
            completion(response);
        } catch (...) {
            // A completion's failure stays with it.
        }
    }

    // Runs owed completions and starts requests up to the limit.
    void pump() {
        for (;;) {
            std::vector<Finished> owed;
            std::optional<Pending> next;
            {
                std::lock_guard lock(mutex);
                // Cleared under the same lock that takes the work: a post made before this is seen
                // by this pass, and one made after it schedules a new pump. Clearing it later,
                // outside the lock, could leave a request waiting with no job to start it.
                pumpScheduled = false;
                owed.swap(finished);
                // Each pass starts at most one request. With a limit of 2, one running and three
                // waiting, the first pass starts one, the next finds the limit reached and
                // returns, and the other two wait until an exchange ends.
                if (!stopped && running.size() < options.maxConcurrentRequests && !queue.empty()) {
                    next.emplace(std::move(queue.front()));
                    queue.pop_front();
                    // Entered in `running` under the same lock that took it from the queue, so the
                    // limit counts it at once and an abort or a shutdown can find it.
                    running[next->id].completion = std::move(next->completion);
                }
            }
            for (auto& item : owed) complete(item.completion, item.response);
            if (!next) return;
            start(std::move(*next));
        }
    }

    void start(Pending pending) {
        const TelemetryRequest& request = pending.request;
        switch (aimOf(request.url)) {
            // Not counted as completed, and not as dropped either: a transport without a host
            // leaves those totals alone.
            case Aim::notConfigured: finish(pending.id, outcomeOnly(TelemetryOutcome::disabled), false); return;
            case Aim::malformed:
                logger().warning([] { return std::string("telemetry request refused: the URL is malformed"); });
                finish(pending.id, outcomeOnly(TelemetryOutcome::failed, "malformed URL"), true);
                return;
            case Aim::send: break;
        }
        // The exchange starts once this job is done, so `running` holds its handle by then.
        auto handle = ck::spawn(executor, exchange(weak_from_this(), options.networking, pending.id,
                                                   urlRequest(request, options.requestTimeout), http::loggableURL(request.url)),
                                {.name = options.label});
        std::lock_guard lock(mutex);
        // Looks the entry up instead of using the index operator, which would create a new entry
        // without a completion if the request had ended, and that entry would occupy a running
        // place for good.
        if (auto it = running.find(pending.id); it != running.end()) it->second.exchange = std::move(handle);
    }

    // Holds the Impl weakly: an exchange aborted at shutdown may end after it.
    static ck::Task<void> exchange(std::weak_ptr<Impl> weak, std::shared_ptr<http::Networking> networking, std::uint64_t id,
                                   http::URLRequest request, std::string where) {
        // The parameters are taken by value because the coroutine runs after `start` has returned.
        // Every way out of the try block leaves a response, so the request is always reported
        // below.
        TelemetryResponse response;
        try {
            response = responseOf(co_await networking->perform(std::move(request)));
            if (!response.succeeded())
                logger().debug([&] { return where + " answered HTTP " + std::to_string(response.statusCode); });
        } catch (const http::URLError& error) {
            response = outcomeOnly(TelemetryOutcome::failed, describe(error));
            if (error.code() == http::URLError::Code::badURL) {
                logger().warning([&] { return "telemetry request refused: " + fernhollowlogger::untrusted(response.errorDescription) + " for " + where; });
            } else {
                logger().debug([&] { return where + " failed: " + fernhollowlogger::untrusted(response.errorDescription); });
            }
        } catch (const ck::CancellationError&) {
            response = outcomeOnly(TelemetryOutcome::failed, "cancelled");
        } catch (...) {
            response = outcomeOnly(TelemetryOutcome::failed, "the transport failed");
            logger().debug([&] { return where + " failed: " + fernhollowlogger::untrusted(response.errorDescription); });
        }
        // If the Impl is gone, shutdown has already run the completion. Otherwise the place is
        // freed first and then offered to the next waiting request; without this pump the queue
        // would stand still until another post.
        if (auto self = weak.lock()) {
            self->finish(id, response, true);
            self->pump();
        }
    }

    // Ends a running request, unless shutdown ended it first.
    void finish(std::uint64_t id, const TelemetryResponse& response, bool counted) {
        Completion completion;
        {
            std::lock_guard lock(mutex);
            auto it = running.find(id);
            // No entry means shutdown took the request along with its completion, so a late end is
            // ignored and not counted again.
            if (it == running.end()) return;
            // The entry is removed before the completion runs, so a completion that reads the
            // statistics no longer finds its own request running.
            completion = std::move(it->second.completion);
            running.erase(it);
            if (counted) ++completedTotal;
        }
        complete(completion, response);
    }

    // Aborts one request, waiting or in flight.
    void abort(std::uint64_t id) {
        std::optional<Pending> removed;
        ck::TaskHandle<void> onTheWire;
        {
            std::lock_guard lock(mutex);
            auto it = std::find_if(queue.begin(), queue.end(), [id](const Pending& p) { return p.id == id; });
            // A waiting request is removed and reported as dropped here. A running one only has
            // its handle copied, and its entry stays until the exchange ends. An id found in
            // neither place has already ended.
            if (it != queue.end()) {
                removed.emplace(std::move(*it));
                queue.erase(it);
                ++droppedTotal;
            } else if (auto found = running.find(id); found != running.end()) {
                onTheWire = found->second.exchange;
            }
        }
        if (removed) complete(removed->completion, outcomeOnly(TelemetryOutcome::dropped, "cancelled"));
        // Its end completes it as failed.
        onTheWire.cancel();
    }

    // On the executor: the last job of the transport.
    void stopOnExecutor() {
        std::deque<Pending> waiting;
        std::vector<Finished> owed;
        std::unordered_map<std::uint64_t, Running> aborted;
        {
            std::lock_guard lock(mutex);
            // `stopped` is already set, so nothing is queued or started after these swaps.
            // Emptying `running` also makes any exchange that ends later find no entry in
            // `finish`.
            waiting.swap(queue);
            owed.swap(finished);
            aborted.swap(running);
            // Waiting requests count as dropped and aborted ones as completed. The owed ones were
            // counted when they were pushed out of the queue.
            droppedTotal += waiting.size();
            completedTotal += aborted.size();
        }
        for (auto& item : owed) complete(item.completion, item.response);
        for (auto& item : waiting) complete(item.completion, outcomeOnly(TelemetryOutcome::dropped, "the transport is shut down"));
        for (auto& [id, item] : aborted) {
            item.exchange.cancel();
            complete(item.completion, outcomeOnly(TelemetryOutcome::failed, "aborted at shutdown"));
        }
    }

    void shutdown() {
        {
            std::lock_guard lock(mutex);
            // Only the first call does the work; a later one returns at once, even while the first
            // is still waiting.
            if (stopped) return;
            stopped = true;
        }
        // On the executor itself, for example when a completion calls shutdown, waiting for a
        // queued job could block the very thread that has to run it, so the work is done in place.
        if (executor->isCurrent()) {
            stopOnExecutor();
            return;
        }
        std::promise<void> stoppedOnExecutor;
        // Capturing `this` and the local promise by reference relies on the wait below, which
        // keeps both alive until the job has signalled.
        executor->enqueue([this, &stoppedOnExecutor] {
            stopOnExecutor();
            stoppedOnExecutor.set_value();
        });
        stoppedOnExecutor.get_future().wait();
    }
};

std::shared_ptr<TelemetryTransport> TelemetryTransport::make(TelemetryTransportOptions options) {
    return std::make_shared<TelemetryTransport>(std::make_shared<Impl>(std::move(options)));
}

TelemetryTransport::TelemetryTransport(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Blocks until the waiting and running requests have been ended, unless shutdown was called before
// or this runs on the executor.
TelemetryTransport::~TelemetryTransport() { impl_->shutdown(); }

void TelemetryTransport::post(TelemetryRequest request, Completion completion) {
    // The id is discarded, so a posted request cannot be aborted singly; only `send` keeps it for
    // that.
    impl_->enqueue(std::move(request), std::move(completion));
}

// These are the options after the constructor's corrections, so a capacity given as 0 reads as 1.
const TelemetryTransportOptions& TelemetryTransport::options() const noexcept { return impl_->options; }

TelemetryTransportStatistics TelemetryTransport::statistics() const {
    // One lock for all four numbers, so a request moving from the queue to `running` is not missed
    // or counted twice.
    std::lock_guard lock(impl_->mutex);
    return {impl_->queue.size(), impl_->running.size(), impl_->droppedTotal, impl_->completedTotal};
}

void TelemetryTransport::shutdown() { impl_->shutdown(); }

namespace {

// Meets the request's completion and the task's cancellation: whichever comes first resumes the task.
struct SendSlot {
    std::mutex mutex;
    bool cancelled = false;
    // Stays 0 until `enqueue` has returned, and afterwards too if the request was refused.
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
            // Cancelled before anything was queued: the task is resumed with the error and no
            // request is made.
            if (slot->cancelled) {
                lock.unlock();
                continuation.resumeThrowing(ck::CancellationError());
                return;
            }
            slot->continuation = continuation;
            // Released before calling into the transport, so a cancellation arriving meanwhile is
            // not held up by `enqueue`.
            lock.unlock();
            std::uint64_t id = impl->enqueue(std::move(request), [continuation](const TelemetryResponse& response) {
                continuation.resume(response);
            });
            lock.lock();
            slot->id = id;
            // Covers a cancellation that came while `enqueue` was running: the handler saw id 0
            // and could not abort, so the abort is asked for here. If it comes after the id is
            // stored, the handler does it.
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
        // Resumes the task at once instead of waiting for the abort to go through. Without a
        // stored continuation, the registering code above sees `cancelled` and throws instead.
        if (continuation) continuation->resumeThrowing(ck::CancellationError());
        if (id) impl->requestAbort(id);
    });
}

ck::Task<TelemetryResponse> TelemetryTransport::send(TelemetryRequest request) {
    // Passes a copy of the shared pointer to a free coroutine, so the task does not use `this`
    // once the call has returned.
    return sendThrough(impl_, std::move(request));
}

}  // namespace lumora::platform
