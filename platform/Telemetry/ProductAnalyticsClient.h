#pragma once

// The product-analytics and feature-flag client: events are queued in memory
// and sent in batches to the analytics host by a background executor; feature
// flags (with their payloads) are fetched from the same host on request.
//
// Every operation is safe from any thread and returns at once: capturing only
// takes a short lock and appends to a bounded queue (the oldest events make
// room past `maxQueueSize`). Before `setup`, and when the host is empty, the
// client is silent: nothing is queued, no socket is opened, nothing is logged.
//
// Wire format (JSON, UTF-8, "Content-Type: application/json"):
//
//   Events: POST <host>/batch/
//     {"api_key": "<project token>",
//      "sent_at": "2025-01-31T12:00:00.000Z",
//      "batch": [{"event": "sign_out",
//                 "distinct_id": "<user or anonymous id>",
//                 "properties": {"$session_id": "...", ...},
//                 "timestamp": "2025-01-31T11:59:58.123Z",
//                 "uuid": "<event id>"}, ...]}
//     Screen views are the event "$screen" with the property "$screen_name";
//     identifying is the event "$identify" with "$anon_distinct_id" (the id
//     used until then) and "$set" (the user properties). A 2xx answer ends a
//     batch; no answer, 408, 429 or 5xx puts it back in the queue for the next
//     flush; any other status drops it (it would never be accepted).
//
//   Flags: POST <host>/flags/
//     {"api_key": "<project token>", "distinct_id": "...",
//      "person_properties": {...}}
//   answered with
//     {"featureFlags": {"<key>": true | false | "<variant>", ...},
//      "featureFlagPayloads": {"<key>": <any JSON value>, ...}}
//   "featureFlags" is required; "featureFlagPayloads" is optional and a null
//   payload counts as none. A flag is enabled when its value is true or a
//   variant. An answer that breaks these rules is rejected as a whole (logged
//   as an error) and the flags loaded before stay in use.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"

namespace lumora::platform {

class TelemetryTransport;

// Property values are plain JSON values: text, numbers, booleans, lists and maps of them.
using ProductAnalyticsProperties = std::map<std::string, nlohmann::json>;

// One event as it will be sent; before-send hooks receive and return it.
struct ProductAnalyticsEvent {
    std::string event;
    std::string distinctId;
    ProductAnalyticsProperties properties;
    std::chrono::system_clock::time_point timestamp;
    std::string uuid;
};

using ProductAnalyticsBeforeSend = std::function<ProductAnalyticsEvent(ProductAnalyticsEvent)>;

struct ProductAnalyticsOptions {
    std::string projectToken;
    // Base address of the service, e.g. "https://analytics.example.com"; empty: silent.
    std::string host;
    // Captures "Application Opened" on the main executor after set-up.
    bool captureApplicationLifecycleEvents = false;
    // Kept for callers that switch it; this platform has no screens to observe,
    // so screen views are only those sent with `screen`.
    bool captureScreenViews = false;
    // Loads the flags once at set-up.
    bool preloadFeatureFlags = true;
    // Run in order on every event, on the capturing thread, before it is queued.
    std::vector<ProductAnalyticsBeforeSend> beforeSend;

    std::size_t maxQueueSize = 1000;  // events kept while waiting; the oldest go first
    std::size_t flushAt = 20;         // a queue this long is sent without waiting for the timer
    std::size_t maxBatchSize = 100;   // events per request
    std::chrono::milliseconds flushInterval{30'000};

    // Runs the sending of batches, one job at a time; null: a serial executor
    // on the global pool. The flush timer runs on `clock`; null: the system's.
    // Tests hand in a ManualExecutor and a TestClock.
    std::shared_ptr<concurrencykit::Executor> executor;
    std::shared_ptr<concurrencykit::Clock> clock;
};

struct FeatureFlagResult {
    std::string key;
    bool enabled = false;
    std::optional<std::string> variant;
    std::optional<nlohmann::json> payload;

    bool operator==(const FeatureFlagResult&) const = default;
};

// The signal posted to every `featureFlagsReceived()` stream after flags were loaded.
struct FeatureFlagsReceived {
    bool operator==(const FeatureFlagsReceived&) const = default;
};

class ProductAnalyticsClient {
public:
    // `transport` may be shared with other telemetry clients; without one the
    // client makes its own at set-up (only when a host is configured).
    explicit ProductAnalyticsClient(std::shared_ptr<TelemetryTransport> transport = nullptr);
    ~ProductAnalyticsClient();
    ProductAnalyticsClient(const ProductAnalyticsClient&) = delete;
    ProductAnalyticsClient& operator=(const ProductAnalyticsClient&) = delete;

    // The process's client, the one the application sets up at launch. Never destroyed.
    static std::shared_ptr<ProductAnalyticsClient> shared();

    // Once per client; later calls are ignored. An empty project token is refused (logged).
    void setup(ProductAnalyticsOptions options);
    bool isSetUp() const;

    // Event-wide properties, added to every later event (the event's own win).
    void registerProperties(const ProductAnalyticsProperties& properties);
    void unregisterProperty(const std::string& key);
    // Person properties sent with flag requests, for targeting.
    void setPersonPropertiesForFlags(const ProductAnalyticsProperties& properties);

    void capture(const std::string& event, const std::optional<ProductAnalyticsProperties>& properties = std::nullopt);
    void screen(const std::string& title, const std::optional<ProductAnalyticsProperties>& properties = std::nullopt);
    // Later events belong to `distinctId` (an empty id is ignored).
    void identify(const std::string& distinctId, const ProductAnalyticsProperties& userProperties = {});
    // Back to a new anonymous id and session; forgets event-wide and person
    // properties. Loaded flags stay in use until the next reload.
    void reset();
    // Sends everything queued now, batch after batch.
    void flush();

    std::optional<std::string> sessionId() const;
    std::string distinctId() const;

    // The result for one flag; absent when flags were never loaded or the key is unknown.
    std::optional<FeatureFlagResult> featureFlagResult(const std::string& key) const;
    // All loaded flags in key order; absent when flags were never loaded.
    std::optional<std::vector<FeatureFlagResult>> featureFlagResults() const;
    // Fetches the flags; `completion` runs once when the request has ended
    // (loaded, rejected or failed), never inside this call and on no
    // particular thread. Without a host or before set-up it runs soon after.
    void reloadFeatureFlags(std::function<void()> completion = {});
    // A new stream with one signal for every successful flag load from now on;
    // it ends when the client is destroyed.
    concurrencykit::AsyncStream<FeatureFlagsReceived> featureFlagsReceived();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace lumora::platform
