/*
 * Forwards static tracing calls to the tracer held in one process-wide slot, which begins with the
 * no-op one. Transactions and spans are known only by the string ids callers supply, and these are
 * passed on unchanged with no record kept here. Because each call looks up the slot afresh, a
 * transaction started before the bootstrap and finished after it reaches the new tracer as a
 * finish without a start.
 */
#include "Analytics/PerformanceTracer.h"

#include "Analytics/NoopPerformanceTracer.h"
#include "Analytics/ServiceSlot.h"

namespace lumora::analytics {

namespace {

ServiceSlot<PerformanceTracing>& tracerSlot() {
    // Creating the slot on first use avoids depending on the order in which source files
    // initialise their statics.
    static auto* const slot = new ServiceSlot<PerformanceTracing>(std::make_shared<NoopPerformanceTracer>());
    return *slot;
}

}  // namespace

void PerformanceTracer::bootstrap(std::shared_ptr<PerformanceTracing> tracer) { setCurrent(std::move(tracer)); }

// The caller shares ownership of the result. Code that stores it keeps reaching that tracer even
// after another is installed.
std::shared_ptr<PerformanceTracing> PerformanceTracer::current() { return tracerSlot().load(); }

void PerformanceTracer::setCurrent(std::shared_ptr<PerformanceTracing> tracer) {
    tracerSlot().store(std::move(tracer));
}

void PerformanceTracer::startTransaction(const std::string& id, const std::string& name, const std::string& operation,
                                         const std::string& traceGroup) {
    current()->startTransaction(id, name, operation, traceGroup);
}

void PerformanceTracer::setTag(const std::string& transactionId, const std::string& key, const std::string& value) {
    current()->setTag(transactionId, key, value);
}

void PerformanceTracer::setMeasurement(const std::string& transactionId, const std::string& name, double value) {
    current()->setMeasurement(transactionId, name, value);
}

void PerformanceTracer::finishTransaction(const std::string& id, TraceStatus status) {
    current()->finishTransaction(id, status);
}

void PerformanceTracer::cancelTransaction(const std::string& id) { current()->cancelTransaction(id); }

void PerformanceTracer::registerRemoteTrace(const std::string& id, const std::string& headers) {
    current()->registerRemoteTrace(id, headers);
}

// The parent's id comes before the span's own; both are strings, so swapped arguments still
// compile.
void PerformanceTracer::startSpan(const std::string& parentId, const std::string& spanId, const std::string& operation,
                                  const std::string& description) {
    current()->startSpan(parentId, spanId, operation, description);
}

void PerformanceTracer::setSpanData(const std::string& spanId, const std::string& key, double value) {
    current()->setSpanData(spanId, key, value);
}

void PerformanceTracer::finishSpan(const std::string& id, TraceStatus status) { current()->finishSpan(id, status); }

}  // namespace lumora::analytics
