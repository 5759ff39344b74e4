#pragma once

#include <memory>
#include <string>

#include "Analytics/PerformanceTracing.h"

namespace lumora::analytics {

// The process-wide performance tracer. Until the bootstrap installs the
// renderer trace relay it is a NoopPerformanceTracer. Every operation reads
// the slot at the moment of the call and passes its arguments on unchanged.
class PerformanceTracer {
public:
    PerformanceTracer() = delete;

    // Replaces (and releases) the held tracer; a null tracer is ignored.
    static void bootstrap(std::shared_ptr<PerformanceTracing> tracer);

    static std::shared_ptr<PerformanceTracing> current();
    // The same as bootstrap.
    static void setCurrent(std::shared_ptr<PerformanceTracing> tracer);

    static void startTransaction(const std::string& id, const std::string& name, const std::string& operation,
                                 const std::string& traceGroup);
    static void setTag(const std::string& transactionId, const std::string& key, const std::string& value);
    static void setMeasurement(const std::string& transactionId, const std::string& name, double value);
    static void finishTransaction(const std::string& id, TraceStatus status);
    static void cancelTransaction(const std::string& id);
    static void registerRemoteTrace(const std::string& id, const std::string& headers);
    static void startSpan(const std::string& parentId, const std::string& spanId, const std::string& operation,
                          const std::string& description);
    static void setSpanData(const std::string& spanId, const std::string& key, double value);
    static void finishSpan(const std::string& id, TraceStatus status);
};

}  // namespace lumora::analytics
