/*
 * Queues product events, sends them in batches over HTTP, and loads feature flags from the same
 * host. A captured event takes the identity and registered properties of that moment, passes the
 * before-send hooks and joins the queue. Reaching flushAt, a flush or the timer starts delivery on
 * an executor, with one batch on the wire at a time. The answer reaches batchEnded, which sends
 * on, puts the batch back or lets it go. One mutex guards the shared State, and hooks, posts and
 * flag notifications run outside it. Until setup has stored a host, captured events are discarded,
 * not kept for later.
 */
#include "Telemetry/ProductAnalyticsClient.h"

#include <QUuid>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/Multicast.h"
#include "FernhollowLogger/Logger.h"
#include "FernhollowLogger/UntrustedText.h"
#include "Foundation/UntrustedJSON.h"
#include "Telemetry/TelemetryTransport.h"

namespace lumora::platform {

using concurrencykit::Clock;
using concurrencykit::SerialExecutor;
using nlohmann::json;

namespace {

const fernhollowlogger::Logger& logger() {
    static const fernhollowlogger::Logger logger("ProductAnalytics");
    return logger;
}

std::string newIdentifier() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

// ISO 8601 in UTC with milliseconds, as the service expects.
std::string isoTimestamp(std::chrono::system_clock::time_point time) {
    // Cast and division both truncate towards zero, so a time before the epoch leaves a negative
    // fraction. One millisecond before it gives seconds 0 and fraction -1, corrected below to
    // seconds -1 and fraction 999. A time 1500 ms after it gives 1 and 500 and needs no
    // correction.
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    long long fraction = millis % 1000;
    if (fraction < 0) {
        fraction += 1000;
        seconds -= 1;
    }
    std::tm utc{};
    // gmtime_r fills the local struct, so concurrent calls share no buffer.
    gmtime_r(&seconds, &utc);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, fraction);
    return text;
}

// Text from outside (hooks, callers) may hold invalid UTF-8; it is replaced, never thrown on.
std::string serialise(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

json toJSON(const ProductAnalyticsProperties& properties) {
    json object = json::object();
    for (const auto& [key, value] : properties) object[key] = value;
    return object;
}

// Decides whether a failed batch goes back into the queue. A 429 or 503 may pass with time, while
// a 400 would meet the same refusal again and hold up the events behind it. A success also gives
// false, so callers test for that first.
bool shouldRetry(const TelemetryResponse& response) {
    switch (response.outcome) {
    case TelemetryOutcome::failed:
    case TelemetryOutcome::dropped:
        return true;
    case TelemetryOutcome::disabled:
        return false;
    case TelemetryOutcome::responded:
        return response.statusCode == 408 || response.statusCode == 429 || response.statusCode >= 500;
    }
    return false;
}

// Text for log messages: a 503 answer gives "status 503"; another outcome gives its name, followed
// by the transport's description in brackets when there is one.
std::string describe(const TelemetryResponse& response) {
    if (response.outcome == TelemetryOutcome::responded) return "status " + std::to_string(response.statusCode);
    if (!response.errorDescription.empty()) return std::string(toString(response.outcome)) + " (" + response.errorDescription + ")";
    return toString(response.outcome);
}

struct ParsedFlags {
    std::vector<FeatureFlagResult> flags;
    std::string error;  // empty when the answer was valid
};

// All or nothing: one flag of another type clears those already read, so a partly valid answer
// cannot replace the loaded flags. For example {"a": true, "b": "blue"} gives a enabled without a
// variant and b enabled with the variant "blue"; false gives a flag that is known but not enabled.
ParsedFlags parseFlags(const std::string& body) {
    ParsedFlags parsed;
    json document;
    try {
        document = platform::parseUntrustedJSON(body);
    } catch (const platform::DecodingError&) {
        parsed.error = "the answer is not JSON";
        return parsed;
    }
    if (!document.is_object()) {
        parsed.error = "the answer is not a JSON object";
        return parsed;
    }
    auto flags = document.find("featureFlags");
    if (flags == document.end() || !flags->is_object()) {
        parsed.error = "the answer has no \"featureFlags\" object";
        return parsed;
    }
    // Payloads are optional: when the member is absent or null the pointer stays null and the
    // flags load without them. Another type than an object rejects the whole answer.
    const json* payloads = nullptr;
    if (auto found = document.find("featureFlagPayloads"); found != document.end() && !found->is_null()) {
        if (!found->is_object()) {
            parsed.error = "\"featureFlagPayloads\" is not an object";
            return parsed;
        }
        payloads = &*found;
    }
    for (const auto& [key, value] : flags->items()) {
        FeatureFlagResult result;
        result.key = key;
        if (value.is_boolean()) {
            result.enabled = value.get<bool>();
        } else if (value.is_string()) {
            result.enabled = true;
            result.variant = value.get<std::string>();
        } else {
            parsed.error = "the flag \"" + key + "\" is neither a boolean nor a variant";
            parsed.flags.clear();
            return parsed;
        }
        if (payloads) {
            if (auto payload = payloads->find(key); payload != payloads->end() && !payload->is_null()) {
                result.payload = *payload;
            }
        }
        parsed.flags.push_back(std::move(result));
    }
    return parsed;
}

}  // namespace

// Kept apart from the client in a shared_ptr, so work already handed to an executor can finish
// after the client is destroyed. The timer and the transport callbacks hold it weakly, so that a
// long wait does not keep it alive.
struct ProductAnalyticsClient::State {
    mutable std::mutex mutex;
    std::shared_ptr<TelemetryTransport> transport;
    std::shared_ptr<const ProductAnalyticsOptions> options;  // set once, by setup
    std::shared_ptr<concurrencykit::Executor> delivery;      // only with a host
    std::shared_ptr<Clock> clock;                            // the flush timer's
    bool closed = false;

    std::string anonymousId = newIdentifier();
    // Initialised from the member above, so the two declarations must stay in this order. The ids
    // are equal until identify gives the user a name of its own, and reset makes them equal again.
    std::string distinctId = anonymousId;
    std::optional<std::string> sessionId;
    ProductAnalyticsProperties registered;
    ProductAnalyticsProperties personProperties;

    std::deque<ProductAnalyticsEvent> queue;
    // Set by deliver and cleared by batchEnded. With a single batch out, a failed one can return
    // to the front of the queue without mixing up the order.
    bool batchInFlight = false;
    bool draining = false;     // a flush asked for everything queued to go
    bool retryPaused = false;  // the last batch failed: wait for the timer or a flush
    bool overflowLogged = false;

    std::optional<std::vector<FeatureFlagResult>> flags;
    // Counted up before use, so the first request is number 1 and a 0 in flagRequestApplied means
    // that no answer has been applied yet.
    std::uint64_t flagRequestsIssued = 0;
    std::uint64_t flagRequestApplied = 0;
    const std::shared_ptr<concurrencykit::Multicast<FeatureFlagsReceived>> flagListeners =
        concurrencykit::Multicast<FeatureFlagsReceived>::make();

    // With the lock held.
    bool delivering() const { return options && !options->host.empty() && !closed && transport; }

    static void enqueue(const std::shared_ptr<State>& self, std::string name, ProductAnalyticsProperties own);
    static void deliver(const std::shared_ptr<State>& self);
    static void batchEnded(const std::shared_ptr<State>& self, std::shared_ptr<std::vector<ProductAnalyticsEvent>> batch,
                           const TelemetryResponse& response);
    static void flagsAnswered(const std::shared_ptr<State>& self, std::uint64_t generation, const TelemetryResponse& response);
    static void scheduleTimer(const std::shared_ptr<State>& self);
    static void reloadFlags(const std::shared_ptr<State>& self, std::function<void()> completion);
};

ProductAnalyticsClient::ProductAnalyticsClient(std::shared_ptr<TelemetryTransport> transport)
    : state_(std::make_shared<State>()) {
    state_->transport = std::move(transport);
}

ProductAnalyticsClient::~ProductAnalyticsClient() {
    {
        // The flush timer is left to fire: it holds the state only weakly and stops once closed.
        std::lock_guard lock(state_->mutex);
        // From here on delivering() is false: events still queued are not sent, and an answer
        // still to come starts no further batch.
        state_->closed = true;
    }
    state_->flagListeners->finish();
}

std::shared_ptr<ProductAnalyticsClient> ProductAnalyticsClient::shared() {
    // Leaked on purpose: nothing of it may run during static destruction, after Qt is gone.
    static auto* instance = new std::shared_ptr<ProductAnalyticsClient>(std::make_shared<ProductAnalyticsClient>());
    return *instance;
}

// The first valid call wins. An empty token is turned away before anything is stored, so a later
// call can still succeed. Without a host the client counts as set up but gets no delivery executor
// or clock, and captured events are discarded.
void ProductAnalyticsClient::setup(ProductAnalyticsOptions options) {
    if (options.projectToken.empty()) {
        logger().error([] { return std::string("not set up: the project token is empty"); });
        return;
    }
    while (!options.host.empty() && options.host.back() == '/') options.host.pop_back();
    // With 0 here the queue would drop each event as it arrives, and a batch size of 0 would take
    // no events from it. The host has lost its trailing slashes because "/batch/" and "/flags/"
    // are appended to it.
    options.maxQueueSize = std::max<std::size_t>(options.maxQueueSize, 1);
    options.maxBatchSize = std::max<std::size_t>(options.maxBatchSize, 1);
    options.flushAt = std::max<std::size_t>(options.flushAt, 1);
    // A zero interval would make the timer re-arm itself without pause, so a value that is not
    // positive becomes 30 seconds.
    if (options.flushInterval <= std::chrono::milliseconds::zero()) options.flushInterval = std::chrono::seconds(30);
    // Read before options is moved into the stored object below; afterwards its members could not
    // be relied on.
    const bool lifecycle = options.captureApplicationLifecycleEvents;
    const bool preload = options.preloadFeatureFlags;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->options) {
            logger().warning([] { return std::string("set up more than once; the later set-up is ignored"); });
            return;
        }
        const bool hasHost = !options.host.empty();
        state_->options = std::make_shared<const ProductAnalyticsOptions>(std::move(options));
        state_->sessionId = newIdentifier();
        if (hasHost) {
            // A transport given to the constructor is kept; otherwise one is made here, so a
            // client without a host creates none.
            if (!state_->transport) state_->transport = TelemetryTransport::make({.label = "analytics"});
            state_->delivery = state_->options->executor
                                   ? state_->options->executor
                                   : SerialExecutor::make("analytics", concurrencykit::globalExecutor());
            state_->clock = state_->options->clock ? state_->options->clock : Clock::system();
        }
    }
    // Called after the lock is released, because scheduleTimer and reloadFlags take the same
    // mutex, which is not recursive.
    State::scheduleTimer(state_);
    if (lifecycle) {
        // Captured once the launch that sets the client up has finished, so the
        // event carries the properties registered right after set-up.
        concurrencykit::mainExecutor()->enqueue([weak = std::weak_ptr<State>(state_)] {
            if (auto state = weak.lock()) State::enqueue(state, "Application Opened", {});
        });
    }
    if (preload) State::reloadFlags(state_, {});
}

bool ProductAnalyticsClient::isSetUp() const {
    std::lock_guard lock(state_->mutex);
    return state_->options != nullptr;
}

// Merges into what is registered: a known key gets the new value and the others stay. Events
// already queued keep the values they were captured with.
void ProductAnalyticsClient::registerProperties(const ProductAnalyticsProperties& properties) {
    std::lock_guard lock(state_->mutex);
    for (const auto& [key, value] : properties) state_->registered[key] = value;
}

void ProductAnalyticsClient::unregisterProperty(const std::string& key) {
    std::lock_guard lock(state_->mutex);
    state_->registered.erase(key);
}

// Merged in the same way. The values travel with the next flag request; setting them does not
// start one.
void ProductAnalyticsClient::setPersonPropertiesForFlags(const ProductAnalyticsProperties& properties) {
    std::lock_guard lock(state_->mutex);
    for (const auto& [key, value] : properties) state_->personProperties[key] = value;
}

void ProductAnalyticsClient::capture(const std::string& event, const std::optional<ProductAnalyticsProperties>& properties) {
    State::enqueue(state_, event, properties.value_or(ProductAnalyticsProperties{}));
}

void ProductAnalyticsClient::screen(const std::string& title, const std::optional<ProductAnalyticsProperties>& properties) {
    ProductAnalyticsProperties own = properties.value_or(ProductAnalyticsProperties{});
    // Set after the caller's properties are copied, so the title wins over a property of the same
    // name.
    own["$screen_name"] = title;
    State::enqueue(state_, "$screen", std::move(own));
}

void ProductAnalyticsClient::identify(const std::string& distinctId, const ProductAnalyticsProperties& userProperties) {
    if (distinctId.empty()) return;  // an empty id would merge every anonymous user into one
    std::string anonymousId;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->options) return;
        // The id is switched before the event is queued, so $identify itself carries the new
        // distinct id, while $anon_distinct_id names the anonymous one used until now. That pair
        // is what links the two.
        state_->distinctId = distinctId;
        anonymousId = state_->anonymousId;
    }
    State::enqueue(state_, "$identify", {{"$anon_distinct_id", anonymousId}, {"$set", toJSON(userProperties)}});
}

// Starts a new anonymous user in a new session. Events already queued keep the former identity,
// because enqueue copied it into them.
void ProductAnalyticsClient::reset() {
    std::lock_guard lock(state_->mutex);
    if (!state_->options) return;
    state_->anonymousId = newIdentifier();
    state_->distinctId = state_->anonymousId;
    state_->sessionId = newIdentifier();
    state_->registered.clear();
    state_->personProperties.clear();
}

// Asks for delivery on the executor and lifts the pause left by a failed batch. While draining is
// set, each successful batch is followed by the next: 120 events at a batch size of 50 go as 50,
// 50 and 20. If a batch is already out, the deliver call does nothing and batchEnded carries on.
void ProductAnalyticsClient::flush() {
    std::shared_ptr<concurrencykit::Executor> delivery;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->delivering()) return;
        state_->draining = true;
        state_->retryPaused = false;
        delivery = state_->delivery;
    }
    delivery->enqueue([self = state_] { State::deliver(self); });
}

std::optional<std::string> ProductAnalyticsClient::sessionId() const {
    std::lock_guard lock(state_->mutex);
    return state_->sessionId;
}

std::string ProductAnalyticsClient::distinctId() const {
    std::lock_guard lock(state_->mutex);
    return state_->distinctId;
}

// Empty both before any flags have loaded and for an unknown key; featureFlagResults tells the two
// apart. A flag that is switched off still gives a result.
std::optional<FeatureFlagResult> ProductAnalyticsClient::featureFlagResult(const std::string& key) const {
    std::lock_guard lock(state_->mutex);
    if (!state_->flags) return std::nullopt;
    for (const auto& result : *state_->flags) {
        if (result.key == key) return result;
    }
    return std::nullopt;
}

std::optional<std::vector<FeatureFlagResult>> ProductAnalyticsClient::featureFlagResults() const {
    std::lock_guard lock(state_->mutex);
    return state_->flags;
}

// The completion also runs after a failed request and when none can be sent. It tells that the
// attempt is over, not that the flags have changed.
void ProductAnalyticsClient::reloadFeatureFlags(std::function<void()> completion) {
    State::reloadFlags(state_, std::move(completion));
}

concurrencykit::AsyncStream<FeatureFlagsReceived> ProductAnalyticsClient::featureFlagsReceived() {
    // A consumer that goes away is forgotten; after the client is gone the stream starts finished.
    return state_->flagListeners->subscribe();
}

// MARK: - Events

void ProductAnalyticsClient::State::enqueue(const std::shared_ptr<State>& self, std::string name,
                                            ProductAnalyticsProperties own) {
    std::shared_ptr<const ProductAnalyticsOptions> options;
    ProductAnalyticsEvent event;
    {
        // Identity and registered properties are copied together under the lock, so a later
        // identify or reset does not alter this event. The lock is released before the hooks,
        // which may call back into the client.
        std::lock_guard lock(self->mutex);
        if (!self->delivering()) return;
        options = self->options;
        event.distinctId = self->distinctId;
        event.properties = self->registered;
        if (self->sessionId) event.properties["$session_id"] = *self->sessionId;
    }
    // The event's own properties come last and so win over registered ones and over $session_id.
    for (auto& [key, value] : own) event.properties[key] = std::move(value);
    event.event = std::move(name);
    event.timestamp = std::chrono::system_clock::now();
    event.uuid = newIdentifier();
    for (const auto& hook : options->beforeSend) {
        if (!hook) continue;
        try {
            // The hooks form a chain, each working on the result of the one before. One that
            // throws assigns nothing, and the event goes on to the next hook and into the queue.
            event = hook(event);
        } catch (const std::exception& error) {
            logger().error([&] { return std::string("a before-send hook failed: ") + error.what(); });
        } catch (...) {
            logger().error([] { return std::string("a before-send hook failed"); });
        }
    }

    std::shared_ptr<concurrencykit::Executor> deliverNow;
    std::size_t droppedNow = 0;
    {
        std::lock_guard lock(self->mutex);
        // Checked again, because the client may have been closed while the hooks ran without the
        // lock.
        if (!self->delivering()) return;
        self->queue.push_back(std::move(event));
        while (self->queue.size() > options->maxQueueSize) {
            self->queue.pop_front();
            ++droppedNow;
        }
        // The first event that fits again re-arms the warning, so a later overflow is logged once
        // more.
        if (droppedNow == 0) self->overflowLogged = false;
        else if (self->overflowLogged) droppedNow = 0;  // one warning per overflow, not one per event
        else self->overflowLogged = true;
        // While retryPaused is set, a full queue starts nothing; otherwise each event captured
        // after a failure would repeat the failing request.
        if (self->queue.size() >= options->flushAt && !self->retryPaused) {
            self->draining = true;  // everything queued goes, not only the first batch
            // With a batch on the wire, setting draining is enough: batchEnded sees it after a
            // success and sends the next one.
            if (!self->batchInFlight) deliverNow = self->delivery;
        }
    }
    if (droppedNow) {
        logger().warning([&] { return "event queue full (" + std::to_string(options->maxQueueSize) + "): dropping the oldest events"; });
    }
    if (deliverNow) deliverNow->enqueue([self] { deliver(self); });
}

// Runs on the delivery executor: sends the next batch unless one is on the wire.
void ProductAnalyticsClient::State::deliver(const std::shared_ptr<State>& self) {
    auto batch = std::make_shared<std::vector<ProductAnalyticsEvent>>();
    std::shared_ptr<TelemetryTransport> transport;
    std::shared_ptr<const ProductAnalyticsOptions> options;
    {
        std::lock_guard lock(self->mutex);
        if (!self->delivering() || self->batchInFlight) return;
        // The drain is complete. batchEnded asks for another delivery as long as draining is set,
        // and that last call ends here with nothing to send.
        if (self->queue.empty()) {
            self->draining = false;
            return;
        }
        options = self->options;
        const std::size_t count = std::min(self->queue.size(), options->maxBatchSize);
        batch->reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            batch->push_back(std::move(self->queue.front()));
            self->queue.pop_front();
        }
        // Set in the same locked section that takes the events, so a deliver call made meanwhile
        // returns above instead of sending a second batch.
        self->batchInFlight = true;
        transport = self->transport;
    }

    json events = json::array();
    for (const auto& event : *batch) {
        events.push_back({{"event", event.event},
                          {"distinct_id", event.distinctId},
                          {"properties", toJSON(event.properties)},
                          {"timestamp", isoTimestamp(event.timestamp)},
                          {"uuid", event.uuid}});
    }
    json body = {{"api_key", options->projectToken},
                 {"sent_at", isoTimestamp(std::chrono::system_clock::now())},
                 {"batch", std::move(events)}};
    TelemetryRequest request;
    request.url = options->host + "/batch/";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = serialise(body);
    // The callback shares the batch so that batchEnded can put the events back if sending fails.
    // When the state is gone by then, the answer is ignored.
    transport->post(std::move(request), [weak = std::weak_ptr<State>(self), batch](const TelemetryResponse& response) {
        if (auto state = weak.lock()) batchEnded(state, batch, response);
    });
}

// Runs on the transport's thread: brief, and hands further sending back to the delivery executor.
void ProductAnalyticsClient::State::batchEnded(const std::shared_ptr<State>& self,
                                               std::shared_ptr<std::vector<ProductAnalyticsEvent>> batch,
                                               const TelemetryResponse& response) {
    std::shared_ptr<concurrencykit::Executor> continueOn;
    bool retried = false;
    {
        std::lock_guard lock(self->mutex);
        self->batchInFlight = false;
        if (response.succeeded()) {
            // Carries on while a drain is wanted or when flushAt events have gathered during the
            // request; otherwise the rest waits for the timer, a flush or more events.
            if (self->draining || self->queue.size() >= self->options->flushAt) continueOn = self->delivery;
        } else if (shouldRetry(response)) {
            retried = true;
            // Returned to the front, ahead of events captured meanwhile, so the order is kept. The
            // trim after it takes the oldest, which are those just returned: with a limit of 100,
            // 50 returned and 60 newer events leave 40 of the 50.
            self->queue.insert(self->queue.begin(), std::make_move_iterator(batch->begin()),
                               std::make_move_iterator(batch->end()));
            while (self->queue.size() > self->options->maxQueueSize) self->queue.pop_front();
            self->draining = false;
            self->retryPaused = true;
        }
        if (self->closed) continueOn = nullptr;
    }
    if (response.succeeded() || response.outcome == TelemetryOutcome::disabled) {
        // Sent, or nowhere to send to.
    } else if (retried) {
        // The size is still right after the move above: the events were moved from one by one, but
        // the vector kept its length.
        logger().warning([&] { return "sending " + std::to_string(batch->size()) + " events failed (" + describe(response) + "); they are kept for the next flush"; });
    } else {
        logger().error([&] { return "the service refused " + std::to_string(batch->size()) + " events (" + describe(response) + "); they are dropped"; });
    }
    if (continueOn) continueOn->enqueue([self] { deliver(self); });
}

void ProductAnalyticsClient::State::scheduleTimer(const std::shared_ptr<State>& self) {
    // Arms one tick; the tick arms the next after its delivery step, so the chain ends by itself
    // once the client is closed. The mutex is held while scheduling and the callback locks it too,
    // so the clock must not run the callback inside schedule.
    std::lock_guard lock(self->mutex);
    if (!self->delivering()) return;
    const auto& clock = self->clock;
    clock->schedule(clock->now() + self->options->flushInterval, [weak = std::weak_ptr<State>(self)] {
        auto state = weak.lock();
        if (!state) return;
        std::shared_ptr<concurrencykit::Executor> delivery;
        {
            std::lock_guard lock(state->mutex);
            if (state->closed) return;
            // The tick lifts the pause, so a batch that failed is tried again here even if nobody
            // calls flush.
            state->retryPaused = false;
            if (!state->queue.empty()) state->draining = true;
            delivery = state->delivery;
        }
        delivery->enqueue([state] {
            deliver(state);
            scheduleTimer(state);
        });
    });
}

// MARK: - Flags

void ProductAnalyticsClient::State::reloadFlags(const std::shared_ptr<State>& self, std::function<void()> completion) {
    TelemetryRequest request;
    std::shared_ptr<TelemetryTransport> transport;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(self->mutex);
        if (self->delivering()) {
            // Numbered under the same lock that reads the identity and person properties, so a
            // higher number belongs to a request built from data at least as recent.
            generation = ++self->flagRequestsIssued;
            json body = {{"api_key", self->options->projectToken},
                         {"distinct_id", self->distinctId},
                         {"person_properties", toJSON(self->personProperties)}};
            request.url = self->options->host + "/flags/";
            request.headers = {{"Content-Type", "application/json"}};
            request.body = serialise(body);
            transport = self->transport;
        }
    }
    // Still null when nothing can be sent: before setup, without a host or after closing. The
    // completion then goes to the global executor, so a caller waiting for it is not left hanging.
    if (!transport) {
        if (completion) concurrencykit::globalExecutor()->enqueue(std::move(completion));
        return;
    }
    transport->post(std::move(request), [weak = std::weak_ptr<State>(self), generation,
                                         completion = std::move(completion)](const TelemetryResponse& response) {
        // The flags are applied first, so the completion can already read the new ones. It is
        // called even when the state no longer exists.
        if (auto state = weak.lock()) flagsAnswered(state, generation, response);
        if (!completion) return;
        try {
            completion();
        } catch (...) {
            // A completion's failure is its own; the transport's thread goes on.
        }
    });
}

void ProductAnalyticsClient::State::flagsAnswered(const std::shared_ptr<State>& self, std::uint64_t generation,
                                                  const TelemetryResponse& response) {
    if (response.outcome == TelemetryOutcome::disabled) return;
    if (!response.succeeded()) {
        logger().warning([&] { return "loading feature flags failed (" + describe(response) + ")"; });
        return;
    }
    // Parsed before the lock is taken, so a long answer does not hold up captures on other
    // threads.
    ParsedFlags parsed = parseFlags(response.body);
    if (!parsed.error.empty()) {
        logger().error([&] { return "feature flags rejected: " + fernhollowlogger::untrusted(parsed.error) + "; the flags loaded before stay in use"; });
        return;
    }
    {
        std::lock_guard lock(self->mutex);
        // An answer to an older request never replaces a newer one's.
        if (generation <= self->flagRequestApplied || self->closed) return;
        // Say requests 1 and 2 are under way and 2 is answered first: this becomes 2, and the late
        // answer to 1 is ignored. If 2 fails instead, this stays 0 and the answer to 1 is still
        // used.
        self->flagRequestApplied = generation;
        self->flags = std::move(parsed.flags);
    }
    // Sent after the lock is released, so a listener can read the new flags from the client
    // straight away. Failed, rejected and outdated answers return earlier and notify nobody.
    self->flagListeners->yield(FeatureFlagsReceived{});
}

}  // namespace lumora::platform
