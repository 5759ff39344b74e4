#pragma once

// Transactions and spans of the error-reporting client. A transaction is the
// root span of one unit of work; its children are timed parts of it. A
// sampled transaction is delivered, with the children finished before it,
// when it finishes; an unsampled one costs nothing beyond its objects.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::platform {

class ErrorReportingClient;

// 32 lower-case hexadecimal digits.
class TraceId {
public:
    // Accepts exactly 32 hexadecimal digits in any case.
    static std::optional<TraceId> fromHex(std::string_view hex);
    static TraceId random();
    const std::string& hex() const noexcept { return hex_; }
    bool operator==(const TraceId&) const = default;

private:
    explicit TraceId(std::string hex) : hex_(std::move(hex)) {}
    std::string hex_;
};

// 16 lower-case hexadecimal digits.
class SpanId {
public:
    // Accepts exactly 16 hexadecimal digits in any case.
    static std::optional<SpanId> fromHex(std::string_view hex);
    static SpanId random();
    const std::string& hex() const noexcept { return hex_; }
    bool operator==(const SpanId&) const = default;

private:
    explicit SpanId(std::string hex) : hex_(std::move(hex)) {}
    std::string hex_;
};

enum class SampleDecision { undecided, yes, no };

enum class SpanStatus { ok, cancelled, internalError };
// "ok", "cancelled", "internal_error": the wire names.
const char* toString(SpanStatus status) noexcept;

struct TransactionContext {
    std::string name;
    std::string operation;
    TraceId traceId;
    SpanId spanId;
    std::optional<SpanId> parentSpanId;
    SampleDecision parentSampled = SampleDecision::undecided;
    std::optional<double> parentSampleRate;
    std::optional<double> parentSampleRand;
};

// A transaction's root span or one of its children; safe to use from any
// thread. Calls on a finished span do nothing.
class ErrorReportingSpan {
public:
    ~ErrorReportingSpan();
    ErrorReportingSpan(const ErrorReportingSpan&) = delete;
    ErrorReportingSpan& operator=(const ErrorReportingSpan&) = delete;

    // The transaction's decision, shared by all its spans (never undecided).
    SampleDecision sampled() const noexcept;
    const TraceId& traceId() const noexcept;
    const SpanId& spanId() const noexcept;
    std::optional<SpanId> parentSpanId() const;
    bool isFinished() const;

    void setTag(const std::string& key, const std::string& value);
    // Only a transaction carries measurements; on a child it does nothing.
    void setMeasurement(const std::string& name, double value);
    void setData(const std::string& key, double value);
    // A child of this span. Children finished after their transaction are not delivered.
    std::shared_ptr<ErrorReportingSpan> startChild(const std::string& operation, const std::string& description);
    void finish(SpanStatus status);

    struct Transaction;
    struct Token {};
    ErrorReportingSpan(Token, std::shared_ptr<Transaction> transaction, SpanId spanId, std::optional<SpanId> parent,
                       std::string operation, std::string description, bool isRoot);

private:
    friend class ErrorReportingClient;
    static std::shared_ptr<ErrorReportingSpan> makeTransaction(std::weak_ptr<ErrorReportingClient> client,
                                                               const TransactionContext& context,
                                                               SampleDecision decision, std::size_t maxSpans);

    std::shared_ptr<Transaction> transaction_;
    const SpanId spanId_;
    const std::optional<SpanId> parentSpanId_;
    const bool isRoot_;
    // Guarded by the transaction's mutex.
    struct Fields;
    std::unique_ptr<Fields> fields_;
};

}  // namespace lumora::platform
