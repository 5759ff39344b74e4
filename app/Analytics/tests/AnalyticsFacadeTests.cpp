/*
 * Checks how analytics calls travel from the process-wide slots, or from an Analytics object, to
 * the provider that finally receives them. The default services are observed through a captured
 * log, and installed ones through recording or counting providers. Tests here replace services
 * shared by the whole process, so each runs in a fixture that puts the earlier ones back. The last
 * test does the replacing while other threads are sending.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "Analytics/Analytics.h"
#include "Analytics/AnalyticsCompositeProvider.h"
#include "Analytics/AnalyticsConfiguration.h"
#include "Analytics/AnalyticsOSLogProvider.h"
#include "Analytics/NoopScreenTracking.h"
#include "Analytics/PermissionResult.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "Analytics/testing/Recorders.h"

using namespace lumora::analytics;
using namespace lumora::analytics::testing;
using lumora::fernhollowlogger::LogLevel;
using LogEntry = lumora::fernhollowlogger::testing::CapturingLog::Entry;
using lumora::fernhollowlogger::testing::ScopedCapturingLog;

namespace {

class AnalyticsFacadeTest : public ::testing::Test {
protected:
    // Takes the current services before the test body runs and reinstalls them after it. Without
    // this, a recorder left by one test would be what the defaults test finds, and results would
    // depend on the order of the tests.
    RestoresAnalyticsSlots restore_;
};

TEST_F(AnalyticsFacadeTest, DefaultsLogToTheSystemLogAndDropScreens) {
    EXPECT_NE(std::dynamic_pointer_cast<AnalyticsOSLogProvider>(AnalyticsConfiguration::provider()), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<NoopScreenTracking>(AnalyticsConfiguration::screenTracking()), nullptr);
    EXPECT_EQ(AnalyticsConfiguration::sessionId(), std::nullopt);

    ScopedCapturingLog log(LogLevel::debug);
    AnalyticsConfiguration::identify("user-7");
    AnalyticsConfiguration::screenTracking()->trackScreen(AnalyticsScreen{"conversation"}, std::nullopt);
    // A single entry proves two things: identify reached the log, and the screen tracked after it
    // left no trace.
    EXPECT_EQ(log->entries(), (std::vector<LogEntry>{{LogLevel::debug, "analytics", "[Identify] user-7"}}));
}

// The same default provider as above, but with the threshold at warning, so its debug lines must
// not appear. Both routes are tried: the static calls and an Analytics object made without a
// provider.
TEST_F(AnalyticsFacadeTest, SystemLogProviderWritesNothingUnlessDebugIsEnabled) {
    ScopedCapturingLog log(LogLevel::warning);
    AnalyticsConfiguration::identify("user-7");
    AnalyticsConfiguration::flush();
    Analytics().track(AnalyticsEvent("sign_out"));
    EXPECT_TRUE(log->entries().empty());
}

TEST_F(AnalyticsFacadeTest, SystemLogProviderTexts) {
    ScopedCapturingLog log(LogLevel::debug);
    AnalyticsOSLogProvider provider;
    provider.track(AnalyticsEvent("ptt_start"));
    // An empty map is not the same as no map: the event above prints "<empty>" after the heading,
    // while this one prints nothing after it.
    provider.track(AnalyticsEvent("barge_in", AnalyticsProperties{}));
    provider.track(AnalyticsEvent(
        "view_mode_change",
        AnalyticsProperties{{"view_mode", "pip"}, {"previous_view_mode", "compact"}, {"source", "hotkey"}}));
    provider.set("current_view_mode", "pip_small");
    provider.trackScreen(AnalyticsScreen{"settings"}, AnalyticsProperties{{"tab", "general"}, {"depth", 2}});
    provider.trackScreen(AnalyticsScreen{"conversation"}, std::nullopt);
    provider.reset();
    provider.flush();

    std::vector<std::string> messages;
    for (const auto& entry : log->entries()) {
        EXPECT_EQ(entry.level, LogLevel::debug);
        EXPECT_EQ(entry.category, "analytics");
        messages.push_back(entry.message);
    }
    // Parameters come out in key order, not in the order given: view_mode was passed first but is
    // printed last, after previous_view_mode and source. For screens the two-space indent stands
    // only before the first parameter, so "depth = 2" is indented and "tab = general" is not.
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "[Event] ptt_start\nParameters:\n<empty>",
                            "[Event] barge_in\nParameters:\n",
                            "[Event] view_mode_change\nParameters:\n"
                            "previous_view_mode = compact\nsource = hotkey\nview_mode = pip",
                            "[Property] current_view_mode = pip_small",
                            "[Screen] settings\nParams: \n  depth = 2\ntab = general",
                            "[Screen] conversation\nParams: \n  <empty>",
                            "[Reset]",
                            "[Flush]",
                        }));
    EXPECT_EQ(provider.sessionId(), std::nullopt);
}

TEST_F(AnalyticsFacadeTest, CompositeCallsProvidersInOrderAndTakesTheFirstSession) {
    auto first = std::make_shared<RecordingProvider>();
    auto second = std::make_shared<RecordingProvider>("second-session");
    // The null entry between the two recorders must be skipped without cutting off the provider
    // behind it.
    AnalyticsCompositeProvider composite({first, nullptr, second});

    // The first provider's answer is final even when it is "no session", so "second-session" shows
    // up only once the order is reversed in the next check.
    EXPECT_EQ(composite.sessionId(), std::nullopt) << "a later provider's session is never consulted";
    EXPECT_EQ(AnalyticsCompositeProvider({second, first}).sessionId(), "second-session");

    composite.track(AnalyticsEvent("sign_in_start", AnalyticsProperties{{"auth_method", "google"}}));
    composite.set("current_view_mode", "scene");
    composite.trackScreen(AnalyticsScreen{"no_characters"}, AnalyticsProperties{{"k", 1}});
    composite.identify("u1");
    composite.reset();
    composite.flush();

    // Each recorder keeps its own list, so comparing both with this one shows that neither
    // provider missed a call, got one twice or saw them in another sequence. The map in the "set"
    // row is made by the recorder from the property and its value.
    const std::vector<ProviderCall> expected = {
        {"track", "sign_in_start", AnalyticsProperties{{"auth_method", "google"}}},
        {"set", "current_view_mode", AnalyticsProperties{{"current_view_mode", "scene"}}},
        {"trackScreen", "no_characters", AnalyticsProperties{{"k", 1}}},
        {"identify", "u1", std::nullopt},
        {"reset", "", std::nullopt},
        {"flush", "", std::nullopt},
    };
    EXPECT_EQ(first->calls(), expected);
    EXPECT_EQ(second->calls(), expected);
}

TEST_F(AnalyticsFacadeTest, EmptyCompositeDoesNothing) {
    AnalyticsCompositeProvider composite({});
    EXPECT_EQ(composite.sessionId(), std::nullopt);
    composite.track(AnalyticsEvent("x"));
    composite.set("p", 1);
    composite.trackScreen(AnalyticsScreen{"s"}, std::nullopt);
    composite.identify("u");
    composite.reset();
    composite.flush();
    EXPECT_TRUE(composite.providers().empty());
}

TEST_F(AnalyticsFacadeTest, ValuesArriveInTheirPlainForm) {
    auto recorder = std::make_shared<RecordingProvider>();
    Analytics analytics(recorder);
    analytics.track(AnalyticsEvent(
        "permission_result", AnalyticsProperties{{"result", PermissionResult::denied}, {"ids", std::set<int>{4, 2}}}));
    const auto calls = recorder->calls();
    // Stops the test here if nothing was recorded, because the next line indexes the first call.
    ASSERT_EQ(calls.size(), 1u);
    const auto& params = *calls[0].values;
    EXPECT_EQ(params.at("result"), AnalyticsValue(std::string("denied")));
    // The set was written as 4, 2 but std::set iterates in ascending order, so the list is 2, 4
    // and does not vary between runs.
    EXPECT_EQ(params.at("ids"), AnalyticsValue(AnalyticsList{std::int64_t{2}, std::int64_t{4}}));
}

TEST_F(AnalyticsFacadeTest, AnalyticsKeepsTheProviderItWasMadeWith) {
    ScopedCapturingLog log(LogLevel::debug);
    // Must be created before the bootstrap below: an Analytics object takes its provider when it
    // is made, and this one is expected to go on using the log.
    Analytics before;  // made over the default system-log provider
    auto installed = std::make_shared<RecordingProvider>("s-1");
    AnalyticsConfiguration::bootstrap(installed, std::make_shared<NoopScreenTracking>());
    Analytics after;

    before.track(AnalyticsEvent("memory_reset"));
    after.track(AnalyticsEvent("sign_out"));

    EXPECT_EQ(installed->calls(), (std::vector<ProviderCall>{{"track", "sign_out", std::nullopt}}));
    EXPECT_EQ(log->entries(),
              (std::vector<LogEntry>{{LogLevel::debug, "analytics", "[Event] memory_reset\nParameters:\n<empty>"}}));
    EXPECT_EQ(AnalyticsConfiguration::sessionId(), "s-1");
    // The static calls read the slot each time, unlike the objects above, so this one reaches the
    // newly installed provider.
    AnalyticsConfiguration::identify("u2");
    EXPECT_EQ(installed->calls().back(), (ProviderCall{"identify", "u2", std::nullopt}));
}

TEST_F(AnalyticsFacadeTest, NullServicesAreIgnored) {
    auto installed = std::make_shared<RecordingProvider>();
    // Each argument is judged on its own: the provider is installed although the screen tracker
    // beside it is null, and that slot keeps what it held.
    AnalyticsConfiguration::bootstrap(installed, nullptr);
    AnalyticsConfiguration::setProvider(nullptr);
    EXPECT_EQ(AnalyticsConfiguration::provider(), installed);
    EXPECT_NE(AnalyticsConfiguration::screenTracking(), nullptr);
    Analytics(nullptr).track(AnalyticsEvent("x"));
    EXPECT_EQ(installed->calls().size(), 1u) << "a null provider means the process-wide one";
}

TEST_F(AnalyticsFacadeTest, ConcurrentFirstReadsSeeOneDefault) {
    std::vector<std::shared_ptr<AnalyticsProvider>> seen(8);
    std::vector<std::thread> readers;
    // Every thread writes only its own element of a vector that is never resized, so no lock is
    // needed; the joins below make the results visible to this thread.
    for (auto& slot : seen) readers.emplace_back([&slot] { slot = AnalyticsConfiguration::provider(); });
    for (auto& reader : readers) reader.join();
    for (const auto& provider : seen) EXPECT_EQ(provider, seen.front());
}

// Counts the events it receives into a counter shared by all of them.
class CountingProvider final : public AnalyticsProvider {
public:
    // The counter is held by reference, so it carries on across replacements and must outlive
    // every call to track.
    explicit CountingProvider(std::atomic<int>& total) : total_(total) {}
    void track(const AnalyticsEvent&) override { total_.fetch_add(1); }
    void set(const std::string&, const AnalyticsValue&) override {}
    void trackScreen(const AnalyticsScreen&, const std::optional<AnalyticsProperties>&) override {}
    // The same answer from every instance, so a sender's session check holds whichever provider is
    // installed at that moment.
    std::optional<std::string> sessionId() const override { return "session"; }
    void identify(const std::string&) override {}
    void reset() override {}
    void flush() override {}

private:
    std::atomic<int>& total_;
};

// The bootstrap replaces the provider while other threads send analytics:
// every call reaches exactly one provider, and the replaced providers are
// released once the calls that loaded them have returned.
TEST_F(AnalyticsFacadeTest, ReplacingTheProviderWhileOthersTrack) {
    constexpr int kSenders = 3;
    constexpr int kEventsPerSender = 2000;
    std::atomic<int> total{0};
    std::atomic<bool> start{false};
    // Has to be in place before the senders are released; events sent to the default provider
    // would be missing from the total.
    AnalyticsConfiguration::setProvider(std::make_shared<CountingProvider>(total));

    std::vector<std::thread> senders;
    for (int i = 0; i < kSenders; ++i) {
        senders.emplace_back([&start] {
            while (!start.load()) std::this_thread::yield();
            for (int n = 0; n < kEventsPerSender; ++n) {
                // Alternates between the two ways of sending. The Analytics object is made anew
                // for each event, because one kept across the loop would stay with a single
                // provider and never meet a replacement.
                if (n % 2 == 0) {
                    AnalyticsConfiguration::provider()->track(AnalyticsEvent("turn_submit"));
                } else {
                    Analytics().track(AnalyticsEvent("barge_in"));
                }
                EXPECT_EQ(AnalyticsConfiguration::sessionId(), "session");
            }
        });
    }
    // Weak references, since a shared one kept here would itself hold the replaced providers alive
    // and defeat the final check.
    std::vector<std::weak_ptr<AnalyticsProvider>> replaced;
    start = true;
    for (int round = 0; round < 50; ++round) {
        replaced.push_back(AnalyticsConfiguration::provider());
        AnalyticsConfiguration::bootstrap(std::make_shared<CountingProvider>(total),
                                          std::make_shared<NoopScreenTracking>());
        std::this_thread::yield();
    }
    for (auto& sender : senders) sender.join();

    // 3 senders with 2000 events each give 6000: a lower total means a lost event, a higher one an
    // event delivered twice.
    EXPECT_EQ(total.load(), kSenders * kEventsPerSender);
    // Valid only after the joins, when no sender can still hold a reference. The provider
    // installed in the last round is not in this list, as the slot still owns it.
    for (const auto& provider : replaced) EXPECT_TRUE(provider.expired());
}

}  // namespace
