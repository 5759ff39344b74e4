/*
 * Sends one call of each tracing kind through a SceneRunnerTraceRelay and checks both places it
 * writes to. The tracer behind the relay must receive the calls unchanged in order, and the header
 * store shared with the relay must keep the remote traces. The store is filled beforehand, so the
 * test also shows what gives way when a new trace arrives.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Lumora/SceneRunnerTraceRelay.h"

namespace lumora::app {
namespace {

// The tracer behind the relay: records each call it is given.
class RecordingTracer final : public analytics::PerformanceTracing {
public:
    // One line per call, in the order of arrival, so a single comparison covers both content and
    // order. Measurement values, trace statuses and a span's operation and description are left
    // out of the lines.
    std::vector<std::string> calls;
    void startTransaction(const std::string& id, const std::string& name, const std::string& operation,
                          const std::string& group) override {
        calls.push_back("start " + id + " " + name + " " + operation + " " + group);
    }
    void setTag(const std::string& id, const std::string& key, const std::string& value) override {
        calls.push_back("tag " + id + " " + key + "=" + value);
    }
    void setMeasurement(const std::string& id, const std::string& name, double) override {
        calls.push_back("measure " + id + " " + name);
    }
    void finishTransaction(const std::string& id, analytics::TraceStatus) override { calls.push_back("finish " + id); }
    void cancelTransaction(const std::string& id) override { calls.push_back("cancel " + id); }
    void registerRemoteTrace(const std::string& id, const std::string& headers) override {
        calls.push_back("remote " + id + " " + headers);
    }
    void startSpan(const std::string& parent, const std::string& span, const std::string&, const std::string&) override {
        calls.push_back("span " + parent + "/" + span);
    }
    void setSpanData(const std::string& span, const std::string& key, double) override {
        calls.push_back("data " + span + " " + key);
    }
    void finishSpan(const std::string& id, analytics::TraceStatus) override { calls.push_back("end " + id); }
};

TEST(SceneRunnerTraceRelayTest, ForwardsEverythingAndKeepsRemoteTracesForTheRenderer) {
    auto base = std::make_shared<RecordingTracer>();
    auto store = std::make_shared<macosrendering::RemoteTraceHeaders>();
    SceneRunnerTraceRelay relay(base, store);
    // Sixteen entries, old0 to old15, fill the store to its limit before the relay adds one.
    for (int i = 0; i < 16; ++i) store->record("old" + std::to_string(i), "h");

    relay.startTransaction("t", "turn", "op", "g");
    relay.setTag("t", "k", "v");
    relay.setMeasurement("t", "m", 1);
    relay.startSpan("t", "s", "op", "d");
    relay.setSpanData("s", "k", 2);
    relay.finishSpan("s", analytics::TraceStatus::ok);
    // The same id is registered twice. The tracer is told both times, while the store replaces the
    // first header with the second.
    relay.registerRemoteTrace("g", "first");
    relay.registerRemoteTrace("g", "second");
    relay.finishTransaction("t", analytics::TraceStatus::ok);
    relay.cancelTransaction("u");

    EXPECT_EQ(base->calls, (std::vector<std::string>{"start t turn op g", "tag t k=v", "measure t m", "span t/s",
                                                     "data s k", "end s", "remote g first", "remote g second",
                                                     "finish t", "cancel u"}))
        << "a full store does not keep a registration from the tracer";
    const auto held = store->headers();
    ASSERT_EQ(held.size(), 16u);
    EXPECT_EQ(held.back(), (std::pair<std::string, std::string>{"g", "second"})) << "one pair, the later header";
    // Adding g to the full store pushed out old0, the oldest. What is left is old1 to old15 and g,
    // sixteen again; the second registration of g pushed out nothing more.
    EXPECT_EQ(held.front().first, "old1");
}

}  // namespace
}  // namespace lumora::app
