#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Analytics/PerformanceTracing.h"
#include "Telemetry/ErrorReportingSpan.h"

namespace lumora::lmerrortrackingadapter {

// Performance tracing on the transactions and spans of the process-wide
// error-reporting client, which must have been started before the first call.
// Callers name transactions and spans by ids of their own; trace headers
// registered from outside continue a remote trace in the transactions started
// later with that id as trace group. Every operation may be called from any
// thread; each holds the tracer's lock for its whole body.
class ErrorTrackingPerformanceTracer : public analytics::PerformanceTracing {
public:
    static constexpr std::size_t kMaxTransactions = 10;
    static constexpr std::size_t kMaxRemoteTraces = 16;
    // Sampling decisions remembered per trace id; the oldest goes first.
    static constexpr std::size_t kMaxSampledTraceGroups = 64;

    struct RemoteTrace {
        std::string traceId;       // 32 lower-case hexadecimal digits
        std::string parentSpanId;  // 16 lower-case hexadecimal digits
        std::optional<platform::SampleDecision> sampled;  // yes or no; absent when the header had none

        bool operator==(const RemoteTrace&) const = default;
    };

    // "<32 hex>-<16 hex>[-<decision>]", pieces split at '-' with empty ones
    // dropped; absent for anything else.
    static std::optional<RemoteTrace> parseTraceHeader(std::string_view header);
    // The trace id a group yields without a registered header: its MD5 digest
    // laid out as a name-based version-3 UUID, as 32 lower-case hex digits.
    static std::string derivedTraceId(std::string_view traceGroup);

    void startTransaction(const std::string& id, const std::string& name, const std::string& operation,
                          const std::string& traceGroup) override;
    void setTag(const std::string& transactionId, const std::string& key, const std::string& value) override;
    void setMeasurement(const std::string& transactionId, const std::string& name, double value) override;
    void finishTransaction(const std::string& id, analytics::TraceStatus status) override;
    void cancelTransaction(const std::string& id) override;
    void registerRemoteTrace(const std::string& id, const std::string& headers) override;
    void startSpan(const std::string& parentId, const std::string& spanId, const std::string& operation,
                   const std::string& description) override;
    void setSpanData(const std::string& spanId, const std::string& key, double value) override;
    void finishSpan(const std::string& id, analytics::TraceStatus status) override;

private:
    using Span = std::shared_ptr<platform::ErrorReportingSpan>;

    struct TransactionRecord {
        Span span;
        std::chrono::system_clock::time_point startDate;
    };

    struct State {
        std::map<std::string, TransactionRecord> transactions;
        std::map<std::string, platform::SampleDecision> traceGroupSampled;
        std::deque<std::string> traceGroupSampledOrder;  // keys of traceGroupSampled, oldest first
        std::map<std::string, RemoteTrace> remoteTraces;
        std::deque<std::string> remoteTraceOrder;  // keys of remoteTraces, oldest first
        std::map<std::string, Span> childSpans;
    };

    void rememberDecisionLocked(const std::string& traceId, platform::SampleDecision decision);

    std::mutex mutex_;
    State state_;
};

}  // namespace lumora::lmerrortrackingadapter
