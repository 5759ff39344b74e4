/*
 * Times the work of a transaction and assembles its report as JSON. The spans of one transaction
 * hold the same Transaction, whose mutex guards the mutable fields of them all as well as the list
 * of finished children. A finishing child adds its JSON to that list; the finishing root takes the
 * list, adds the name and trace id and hands the whole to the client. So a child has to finish
 * before the root to be part of the report.
 */
#include "Telemetry/ErrorReportingSpan.h"

#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <random>
#include <vector>

#include <nlohmann/json.hpp>

#include "Telemetry/ErrorReportingClient.h"

namespace lumora::platform {

namespace errorreportingspan {
namespace {

// One 64-bit draw yields 16 digits, lowest four bits first, so a span id takes one draw and a
// trace id two. The engine is per thread and needs no lock.
std::string randomHex(std::size_t digits) {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(digits);
    while (hex.size() < digits) {
        std::uint64_t bits = engine();
        for (int i = 0; i < 16 && hex.size() < digits; ++i, bits >>= 4) hex.push_back(kDigits[bits & 0xF]);
    }
    return hex;
}

// Letters are lowered so that ids differing only in case compare equal: 'B' gives 'B' - 'A' + 'a'
// = 'b'. A wrong length or a single foreign character rejects the whole text.
std::optional<std::string> lowerHex(std::string_view text, std::size_t digits) {
    if (text.size() != digits) return std::nullopt;
    std::string hex;
    hex.reserve(digits);
    for (char c : text) {
        if (c >= '0' && c <= '9') hex.push_back(c);
        else if (c >= 'a' && c <= 'f') hex.push_back(c);
        else if (c >= 'A' && c <= 'F') hex.push_back(static_cast<char>(c - 'A' + 'a'));
        else return std::nullopt;
    }
    return hex;
}

double now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace
}  // namespace errorreportingspan

std::optional<TraceId> TraceId::fromHex(std::string_view hex) {
    auto lowered = errorreportingspan::lowerHex(hex, 32);
    if (!lowered) return std::nullopt;
    return TraceId(std::move(*lowered));
}

TraceId TraceId::random() { return TraceId(errorreportingspan::randomHex(32)); }

std::optional<SpanId> SpanId::fromHex(std::string_view hex) {
    auto lowered = errorreportingspan::lowerHex(hex, 16);
    if (!lowered) return std::nullopt;
    return SpanId(std::move(*lowered));
}

SpanId SpanId::random() { return SpanId(errorreportingspan::randomHex(16)); }

const char* toString(SpanStatus status) noexcept {
    switch (status) {
        case SpanStatus::ok: return "ok";
        case SpanStatus::cancelled: return "cancelled";
        case SpanStatus::internalError: return "internal_error";
    }
    return "internal_error";
}

// What the spans of one transaction share.
struct ErrorReportingSpan::Transaction {
    // Weak, so a span kept by a caller does not keep the client alive; finish drops the report
    // when the client is gone.
    std::weak_ptr<ErrorReportingClient> client;
    // This and the other members set by the constructor do not change afterwards, which lets
    // sampled() and traceId() read them without the mutex.
    TraceId traceId;
    SampleDecision sampled;
    std::string name;
    std::size_t maxSpans;

    std::mutex mutex;
    // Set when a sampled root finishes. From then on a finishing child adds nothing to the list,
    // which has already been handed over.
    bool rootFinished = false;
    std::vector<nlohmann::json> finishedChildren;

    Transaction(std::weak_ptr<ErrorReportingClient> c, TraceId trace, SampleDecision decision, std::string n, std::size_t max)
        : client(std::move(c)), traceId(std::move(trace)), sampled(decision), name(std::move(n)), maxSpans(max) {}
};

struct ErrorReportingSpan::Fields {
    std::string operation;
    std::string description;
    std::vector<std::pair<std::string, std::string>> tags;
    std::map<std::string, double> data;
    std::map<std::string, double> measurements;
    // Taken while the span is constructed, so timing starts at creation and there is no separate
    // start call.
    double startTimestamp = errorreportingspan::now();
    bool finished = false;
};

ErrorReportingSpan::ErrorReportingSpan(Token, std::shared_ptr<Transaction> transaction, SpanId spanId,
                                       std::optional<SpanId> parent, std::string operation, std::string description,
                                       bool isRoot)
    : transaction_(std::move(transaction)),
      spanId_(std::move(spanId)),
      parentSpanId_(std::move(parent)),
      isRoot_(isRoot),
      fields_(std::make_unique<Fields>()) {
    fields_->operation = std::move(operation);
    fields_->description = std::move(description);
}

// Defined here because destroying the unique_ptr needs the complete Fields, which the header just
// declares.
ErrorReportingSpan::~ErrorReportingSpan() = default;

std::shared_ptr<ErrorReportingSpan> ErrorReportingSpan::makeTransaction(std::weak_ptr<ErrorReportingClient> client,
                                                                        const TransactionContext& context,
                                                                        SampleDecision decision, std::size_t maxSpans) {
    auto transaction = std::make_shared<Transaction>(std::move(client), context.traceId, decision, context.name, maxSpans);
    return std::make_shared<ErrorReportingSpan>(Token{}, std::move(transaction), context.spanId, context.parentSpanId,
                                                context.operation, std::string(), true);
}

SampleDecision ErrorReportingSpan::sampled() const noexcept { return transaction_->sampled; }
const TraceId& ErrorReportingSpan::traceId() const noexcept { return transaction_->traceId; }
const SpanId& ErrorReportingSpan::spanId() const noexcept { return spanId_; }
std::optional<SpanId> ErrorReportingSpan::parentSpanId() const { return parentSpanId_; }

bool ErrorReportingSpan::isFinished() const {
    std::lock_guard lock(transaction_->mutex);
    return fields_->finished;
}

void ErrorReportingSpan::setTag(const std::string& key, const std::string& value) {
    std::lock_guard lock(transaction_->mutex);
    // The fields are frozen once finished, because finish has already read them for the report.
    if (fields_->finished) return;
    for (auto& tag : fields_->tags) {
        if (tag.first == key) {
            tag.second = value;
            return;
        }
    }
    fields_->tags.emplace_back(key, value);
}

void ErrorReportingSpan::setMeasurement(const std::string& name, double value) {
    std::lock_guard lock(transaction_->mutex);
    if (fields_->finished || !isRoot_) return;
    fields_->measurements[name] = value;
}

void ErrorReportingSpan::setData(const std::string& key, double value) {
    std::lock_guard lock(transaction_->mutex);
    if (fields_->finished) return;
    fields_->data[key] = value;
}

std::shared_ptr<ErrorReportingSpan> ErrorReportingSpan::startChild(const std::string& operation,
                                                                   const std::string& description) {
    // The child names this span as its parent, so a grandchild points at the child and not at the
    // root. The transaction holds nothing of the child until it finishes.
    return std::make_shared<ErrorReportingSpan>(Token{}, transaction_, SpanId::random(), spanId_, operation, description,
                                                false);
}

namespace errorreportingspan {
namespace {

// JSON numbers cannot be NaN or infinite; such values are left out.
void putNumbers(nlohmann::json& into, const char* key, const std::map<std::string, double>& numbers, bool wrapped) {
    // With wrapped set, 12.5 under "load" becomes {"load": {"value": 12.5}}, otherwise {"load":
    // 12.5}. When no finite number remains, the key is left out rather than given an empty object.
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [name, value] : numbers) {
        if (!std::isfinite(value)) continue;
        if (wrapped) object[name] = {{"value", value}};
        else object[name] = value;
    }
    if (!object.empty()) into[key] = std::move(object);
}

}  // namespace
}  // namespace errorreportingspan

void ErrorReportingSpan::finish(SpanStatus status) {
    nlohmann::json item;
    std::shared_ptr<ErrorReportingClient> client;
    {
        std::lock_guard lock(transaction_->mutex);
        if (fields_->finished) return;
        // Set before the sampling test, so an unsampled span also counts as finished and ignores
        // later changes, though no JSON is built for it.
        fields_->finished = true;
        if (transaction_->sampled != SampleDecision::yes || transaction_->rootFinished) return;

        item["spanId"] = spanId_.hex();
        if (parentSpanId_) item["parentSpanId"] = parentSpanId_->hex();
        item["op"] = fields_->operation;
        item["status"] = toString(status);
        item["startTimestamp"] = fields_->startTimestamp;
        item["timestamp"] = errorreportingspan::now();
        if (!fields_->tags.empty()) {
            nlohmann::json tags = nlohmann::json::object();
            for (const auto& [key, value] : fields_->tags) tags[key] = value;
            item["tags"] = std::move(tags);
        }
        errorreportingspan::putNumbers(item, "data", fields_->data, false);

        if (!isRoot_) {
            item["description"] = fields_->description;
            // With maxSpans at 2, a third finished child is left out. Children are stored flat in
            // the order they finish; their parent ids carry the tree.
            if (transaction_->finishedChildren.size() < transaction_->maxSpans)
                transaction_->finishedChildren.push_back(std::move(item));
            return;
        }
        transaction_->rootFinished = true;
        item["name"] = transaction_->name;
        item["traceId"] = transaction_->traceId.hex();
        errorreportingspan::putNumbers(item, "measurements", fields_->measurements, true);
        item["spans"] = std::move(transaction_->finishedChildren);
        // A moved-from vector has no promised content; clear makes it definitely empty.
        transaction_->finishedChildren.clear();
        client = transaction_->client.lock();
    }
    // Called after the mutex is released, so the client can use this transaction's spans without
    // deadlocking. The shared_ptr taken under the lock keeps the client alive for the call.
    if (client) client->submitTransaction(std::move(item));
}

}  // namespace lumora::platform
