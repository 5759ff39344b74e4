/*
 * Gives instrumented code a tracer it can call without checking whether tracing is set up. It
 * holds no state, so a finish without a matching start is accepted like any other call, and
 * nothing started here can be handed over to a tracer installed later.
 */
#pragma once

#include "Analytics/PerformanceTracing.h"

namespace lumora::analytics {

// The tracer until the bootstrap: drops every call.
class NoopPerformanceTracer final : public PerformanceTracing {
public:
    void startTransaction(const std::string&, const std::string&, const std::string&, const std::string&) override {}
    void setTag(const std::string&, const std::string&, const std::string&) override {}
    void setMeasurement(const std::string&, const std::string&, double) override {}
    void finishTransaction(const std::string&, TraceStatus) override {}
    void cancelTransaction(const std::string&) override {}
    void registerRemoteTrace(const std::string&, const std::string&) override {}
    void startSpan(const std::string&, const std::string&, const std::string&, const std::string&) override {}
    void setSpanData(const std::string&, const std::string&, double) override {}
    void finishSpan(const std::string&, TraceStatus) override {}
};

}  // namespace lumora::analytics
