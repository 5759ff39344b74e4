/*
 * Maps the app's string ids for transactions and spans onto live spans of the error-reporting
 * client. A transaction's trace group selects its trace: a remote trace registered under that id,
 * or else an id derived by hashing the group. Sampling decisions are remembered per trace id, so
 * later transactions of a trace follow the first. The maps live in state_ and are touched only
 * under mutex_, which stays held during the calls into the client.
 */
#include "LMErrorTrackingAdapter/ErrorTrackingPerformanceTracer.h"

#include <openssl/evp.h>

#include <array>
#include <vector>

#include "Telemetry/ErrorReportingClient.h"

namespace lumora::lmerrortrackingadapter {

namespace {

using platform::SampleDecision;
using platform::SpanStatus;

SpanStatus spanStatus(analytics::TraceStatus status) {
    switch (status) {
        case analytics::TraceStatus::ok: return SpanStatus::ok;
        case analytics::TraceStatus::failed: return SpanStatus::internalError;
        case analytics::TraceStatus::cancelled: return SpanStatus::cancelled;
    }
    // Reached only by a value outside the enumerators, which counts as a failure.
    return SpanStatus::internalError;
}

// True for empty text as well; parseTraceHeader checks the length first.
bool isHex(std::string_view text) {
    for (char c : text) {
        bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit) return false;
    }
    return true;
}

// Trace ids are map keys compared as text, so "AB" and "ab" must become the same key. Only ASCII
// letters change, independent of the locale.
std::string lowered(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return result;
}

}  // namespace

// Expects 32 hex digits, 16 hex digits and an optional sampling flag, joined by dashes. Anything
// else in the first two pieces, or a fourth piece, rejects the whole header.
std::optional<ErrorTrackingPerformanceTracer::RemoteTrace> ErrorTrackingPerformanceTracer::parseTraceHeader(
    std::string_view header) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // Empty pieces are dropped, so doubled or trailing dashes do no harm. A 51-character header
    // ending in "-1" splits at 0-32, 33-49 and 50-51; start then becomes 52 and the loop ends.
    while (start <= header.size()) {
        std::size_t end = header.find('-', start);
        if (end == std::string_view::npos) end = header.size();
        if (end > start) pieces.push_back(header.substr(start, end - start));
        if (pieces.size() > 3) return std::nullopt;
        start = end + 1;
    }
    if (pieces.size() < 2) return std::nullopt;
    if (pieces[0].size() != 32 || !isHex(pieces[0])) return std::nullopt;
    if (pieces[1].size() != 16 || !isHex(pieces[1])) return std::nullopt;
    RemoteTrace trace{lowered(pieces[0]), lowered(pieces[1]), std::nullopt};
    if (pieces.size() == 3) {
        // An unrecognised flag leaves sampled unset but keeps the trace, so startTransaction looks
        // for a remembered decision instead.
        if (pieces[2] == "1") trace.sampled = SampleDecision::yes;
        else if (pieces[2] == "0") trace.sampled = SampleDecision::no;
    }
    return trace;
}

// The same group gives the same id in every process and run, which puts its transactions in one
// trace without any stored mapping.
std::string ErrorTrackingPerformanceTracer::derivedTraceId(std::string_view traceGroup) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(traceGroup.data(), traceGroup.size(), digest.data(), &length, EVP_md5(), nullptr);
    // Stamps the version 3 and variant bits of a UUID: a byte 0xAB at index 6 becomes 0x3B, and
    // 0xFF at index 8 becomes 0xBF. The 13th hex digit is therefore 3 and the 17th is 8, 9, a or
    // b.
    digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x30);
    digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(32);
    for (int i = 0; i < 16; ++i) {
        hex.push_back(kDigits[digest[i] >> 4]);
        hex.push_back(kDigits[digest[i] & 0xF]);
    }
    return hex;
}

// The caller must hold mutex_. The first decision for a trace stays; a repeat neither changes it
// nor renews its place in the order, so the map and the order list hold the same keys and the
// oldest insertion leaves first.
void ErrorTrackingPerformanceTracer::rememberDecisionLocked(const std::string& traceId, SampleDecision decision) {
    auto [it, inserted] = state_.traceGroupSampled.emplace(traceId, decision);
    if (!inserted) return;
    state_.traceGroupSampledOrder.push_back(traceId);
    // Bounded like the other maps: an app that runs for weeks meets unboundedly many trace groups.
    if (state_.traceGroupSampledOrder.size() > kMaxSampledTraceGroups) {
        state_.traceGroupSampled.erase(state_.traceGroupSampledOrder.front());
        state_.traceGroupSampledOrder.pop_front();
    }
}

void ErrorTrackingPerformanceTracer::startTransaction(const std::string& id, const std::string& name,
                                                      const std::string& operation, const std::string& traceGroup) {
    std::lock_guard lock(mutex_);

    std::string traceId;
    std::optional<std::string> parentSpanId;
    std::optional<SampleDecision> known;
    // A remote trace must be registered before the transaction starts; registering it later does
    // not move a running one.
    if (auto remote = state_.remoteTraces.find(traceGroup); remote != state_.remoteTraces.end()) {
        traceId = remote->second.traceId;
        parentSpanId = remote->second.parentSpanId;
        known = remote->second.sampled;
    } else {
        traceId = derivedTraceId(traceGroup);
    }
    // Looked up by trace id, not group, so two groups that share a remote trace share its decision
    // as well.
    if (!known) {
        if (auto stored = state_.traceGroupSampled.find(traceId); stored != state_.traceGroupSampled.end())
            known = stored->second;
    }

    platform::TransactionContext context{
        .name = name,
        .operation = operation,
        .traceId = *platform::TraceId::fromHex(traceId),
        .spanId = platform::SpanId::random(),
        .parentSpanId = parentSpanId ? platform::SpanId::fromHex(*parentSpanId) : std::nullopt,
        .parentSampled = known.value_or(SampleDecision::undecided),
        .parentSampleRate = std::nullopt,
        .parentSampleRand = std::nullopt,
    };
    Span span = platform::ErrorReportingClient::current()->startTransaction(context);

    // An undecided result is not stored, which lets a later transaction of the trace settle it.
    if (!known && span->sampled() != SampleDecision::undecided) rememberDecisionLocked(traceId, span->sampled());

    // Makes room before inserting, so the map never exceeds kMaxTransactions. The scan is linear,
    // and the evicted transaction is finished as an internal error, not left open.
    if (state_.transactions.size() >= kMaxTransactions) {
        auto oldest = state_.transactions.begin();
        for (auto it = state_.transactions.begin(); it != state_.transactions.end(); ++it)
            if (it->second.startDate < oldest->second.startDate) oldest = it;
        Span evicted = oldest->second.span;
        state_.transactions.erase(oldest);
        evicted->finish(SpanStatus::internalError);
    }

    Span replaced;
    // Reusing the id of a running transaction ends the earlier one as cancelled. Its span is
    // copied out first because erase destroys the record that holds it.
    if (auto previous = state_.transactions.find(id); previous != state_.transactions.end()) {
        replaced = previous->second.span;
        state_.transactions.erase(previous);
    }
    state_.transactions[id] = TransactionRecord{span, std::chrono::system_clock::now()};
    if (replaced) replaced->finish(SpanStatus::cancelled);
}

void ErrorTrackingPerformanceTracer::setTag(const std::string& transactionId, const std::string& key,
                                            const std::string& value) {
    std::lock_guard lock(mutex_);
    // An unknown, finished or evicted id is ignored, so late callers need no check.
    if (auto it = state_.transactions.find(transactionId); it != state_.transactions.end()) it->second.span->setTag(key, value);
}

void ErrorTrackingPerformanceTracer::setMeasurement(const std::string& transactionId, const std::string& name, double value) {
    std::lock_guard lock(mutex_);
    if (auto it = state_.transactions.find(transactionId); it != state_.transactions.end())
        it->second.span->setMeasurement(name, value);
}

void ErrorTrackingPerformanceTracer::finishTransaction(const std::string& id, analytics::TraceStatus status) {
    std::lock_guard lock(mutex_);
    auto it = state_.transactions.find(id);
    if (it == state_.transactions.end()) return;
    // Copied before erase invalidates the iterator. With the entry gone, a second finish for the
    // same id does nothing.
    Span span = it->second.span;
    state_.transactions.erase(it);
    span->finish(spanStatus(status));
}

void ErrorTrackingPerformanceTracer::cancelTransaction(const std::string& id) {
    // Takes no lock here, as finishTransaction takes it.
    finishTransaction(id, analytics::TraceStatus::cancelled);
}

void ErrorTrackingPerformanceTracer::registerRemoteTrace(const std::string& id, const std::string& headers) {
    // Parsed before locking, and a malformed header leaves an earlier registration for this id in
    // place.
    auto trace = parseTraceHeader(headers);
    if (!trace) return;
    std::lock_guard lock(mutex_);
    // Only a new id joins the order list; registering a known id again replaces its trace but
    // keeps its age, so the list holds no duplicates.
    if (!state_.remoteTraces.contains(id)) {
        state_.remoteTraceOrder.push_back(id);
        if (state_.remoteTraceOrder.size() > kMaxRemoteTraces) {
            state_.remoteTraces.erase(state_.remoteTraceOrder.front());
            state_.remoteTraceOrder.pop_front();
        }
    }
    state_.remoteTraces[id] = std::move(*trace);
}

void ErrorTrackingPerformanceTracer::startSpan(const std::string& parentId, const std::string& spanId,
                                               const std::string& operation, const std::string& description) {
    std::lock_guard lock(mutex_);
    Span parent;
    // Transactions are searched first, so an id present in both maps means the transaction. Child
    // spans can be parents too, which allows nesting; with an unknown parent no span is started.
    if (auto it = state_.transactions.find(parentId); it != state_.transactions.end()) {
        parent = it->second.span;
    } else if (auto child = state_.childSpans.find(parentId); child != state_.childSpans.end()) {
        parent = child->second;
    } else {
        return;
    }
    // For a new spanId the map supplies an empty entry, so nothing is replaced. Otherwise the
    // earlier span is swapped out and ended as cancelled. The local parent handle stays valid even
    // when spanId equals parentId.
    Span replaced = std::exchange(state_.childSpans[spanId], parent->startChild(operation, description));
    if (replaced) replaced->finish(SpanStatus::cancelled);
}

void ErrorTrackingPerformanceTracer::setSpanData(const std::string& spanId, const std::string& key, double value) {
    std::lock_guard lock(mutex_);
    // Reaches child spans only; a transaction's id has no effect here.
    if (auto it = state_.childSpans.find(spanId); it != state_.childSpans.end()) it->second->setData(key, value);
}

void ErrorTrackingPerformanceTracer::finishSpan(const std::string& id, analytics::TraceStatus status) {
    std::lock_guard lock(mutex_);
    auto it = state_.childSpans.find(id);
    if (it == state_.childSpans.end()) return;
    Span span = it->second;
    state_.childSpans.erase(it);
    span->finish(spanStatus(status));
}

}  // namespace lumora::lmerrortrackingadapter
