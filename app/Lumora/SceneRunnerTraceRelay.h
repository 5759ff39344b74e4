#pragma once

// The process-wide performance tracer: every call goes to the error-tracking
// tracer, and each remote-trace registration is also kept in the renderer
// host's header store, so the speech of that turn carries its trace context
// to the renderer. Any thread; no state of its own.

#include <memory>

#include "Analytics/PerformanceTracing.h"
#include "MacOSRendering/RemoteTraceHeaders.h"

namespace lumora::app {

class SceneRunnerTraceRelay final : public analytics::PerformanceTracing {
public:
    SceneRunnerTraceRelay(std::shared_ptr<analytics::PerformanceTracing> base,
                          std::shared_ptr<macosrendering::RemoteTraceHeaders> remoteTraces)
        : base_(std::move(base)), remoteTraces_(std::move(remoteTraces)) {}

    void startTransaction(const std::string& id, const std::string& name, const std::string& operation,
                          const std::string& traceGroup) override {
        base_->startTransaction(id, name, operation, traceGroup);
    }
    void setTag(const std::string& transactionId, const std::string& key, const std::string& value) override {
        base_->setTag(transactionId, key, value);
    }
    void setMeasurement(const std::string& transactionId, const std::string& name, double value) override {
        base_->setMeasurement(transactionId, name, value);
    }
    void finishTransaction(const std::string& id, analytics::TraceStatus status) override {
        base_->finishTransaction(id, status);
    }
    void cancelTransaction(const std::string& id) override { base_->cancelTransaction(id); }
    void registerRemoteTrace(const std::string& id, const std::string& headers) override {
        base_->registerRemoteTrace(id, headers);
        remoteTraces_->record(id, headers);
    }
    void startSpan(const std::string& parentId, const std::string& spanId, const std::string& operation,
                   const std::string& description) override {
        base_->startSpan(parentId, spanId, operation, description);
    }
    void setSpanData(const std::string& spanId, const std::string& key, double value) override {
        base_->setSpanData(spanId, key, value);
    }
    void finishSpan(const std::string& id, analytics::TraceStatus status) override { base_->finishSpan(id, status); }

private:
    std::shared_ptr<analytics::PerformanceTracing> base_;
    std::shared_ptr<macosrendering::RemoteTraceHeaders> remoteTraces_;
};

}  // namespace lumora::app
