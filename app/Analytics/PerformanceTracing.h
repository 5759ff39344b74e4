#pragma once

#include <string>

namespace lumora::analytics {

// How a transaction or span ended.
enum class TraceStatus { ok, failed, cancelled };

// Performance transactions and spans, referred to only by the identifiers the
// callers choose, and trace context received from remote parties.
// Implementations accept calls from any thread and never fail.
class PerformanceTracing {
public:
    virtual ~PerformanceTracing() = default;

    // A remote trace registered under `traceGroup`, if any, becomes the parent context.
    virtual void startTransaction(const std::string& id, const std::string& name, const std::string& operation,
                                  const std::string& traceGroup) = 0;
    virtual void setTag(const std::string& transactionId, const std::string& key, const std::string& value) = 0;
    virtual void setMeasurement(const std::string& transactionId, const std::string& name, double value) = 0;
    virtual void finishTransaction(const std::string& id, TraceStatus status) = 0;
    virtual void cancelTransaction(const std::string& id) = 0;
    // `headers` is one trace-propagation header text.
    virtual void registerRemoteTrace(const std::string& id, const std::string& headers) = 0;
    // Opens `spanId` inside the transaction or span `parentId`.
    virtual void startSpan(const std::string& parentId, const std::string& spanId, const std::string& operation,
                           const std::string& description) = 0;
    virtual void setSpanData(const std::string& spanId, const std::string& key, double value) = 0;
    virtual void finishSpan(const std::string& id, TraceStatus status) = 0;
};

}  // namespace lumora::analytics
