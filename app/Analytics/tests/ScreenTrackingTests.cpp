/*
 * Checks how screen views become "screen_view" events and when a view counts as newly shown. The
 * first group runs a real ScreenViewProvider against a recording analytics provider and looks at
 * the event properties, above all the previous screen. The modifier tests replace the tracker
 * itself with a recorder and count its calls while a view appears, disappears and changes scene
 * phase. Provider, tracker and main executor sit in shared slots, so each test installs its own
 * before acting.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Analytics/AnalyticsConfiguration.h"
#include "Analytics/AnalyticsNavigation.h"
#include "Analytics/NoopScreenTracking.h"
#include "Analytics/ScreenTrackingModifier.h"
#include "Analytics/ScreenViewProvider.h"
#include "ConcurrencyKit/Executor.h"
#include "Analytics/testing/Recorders.h"

using namespace lumora::analytics;
using namespace lumora::analytics::testing;
using lumora::concurrencykit::ManualExecutor;

namespace {

class ScreenTrackingTest : public ::testing::Test {
protected:
    // Runs after the members are built, so restore_ already exists when the slot is changed. Being
    // declared before recorder_, it is also destroyed after it.
    void SetUp() override { AnalyticsConfiguration::setProvider(recorder_); }

    // The "screen_view" parameters the provider received, in order.
    std::vector<AnalyticsProperties> screenViews() const {
        std::vector<AnalyticsProperties> views;
        for (const auto& call : recorder_->calls()) {
            // These expectations note a failure and let the loop go on. A call without values
            // becomes an "<absent>" entry, so the later comparison fails with a readable
            // difference and no empty optional is dereferenced.
            EXPECT_EQ(call.operation, "track");
            EXPECT_EQ(call.name, "screen_view");
            views.push_back(call.values.value_or(AnalyticsProperties{{"<absent>", true}}));
        }
        return views;
    }

    RestoresAnalyticsSlots restore_;
    std::shared_ptr<RecordingProvider> recorder_ = std::make_shared<RecordingProvider>();
};

struct ScreenView {
    std::string screen;
    // Both nullopt and an empty map occur in the cases, and neither adds keys to the event.
    std::optional<AnalyticsProperties> properties;
};

// Every case plays a list of views through one fresh provider. In the override case the first view
// has no predecessor, so the caller's previous_screen_name "spoof" stays; for the second view the
// tracker knows "a" and replaces it. The caller's screen_name is replaced in both situations, and
// "tab" passes through.
TEST_F(ScreenTrackingTest, ScreenViewEventsCarryTheScreenAndThePreviousOne) {
    struct Case {
        const char* what;
        bool tracksHistory;
        std::vector<ScreenView> views;
        std::vector<AnalyticsProperties> expected;
    };
    const std::vector<Case> cases = {
        {"first screen has no previous one", true, {{"conversation", std::nullopt}},
         {{{"screen_name", "conversation"}}}},
        {"A then B", true, {{"a", std::nullopt}, {"b", std::nullopt}},
         {{{"screen_name", "a"}}, {{"screen_name", "b"}, {"previous_screen_name", "a"}}}},
        {"A then A names A twice", true, {{"a", std::nullopt}, {"a", std::nullopt}},
         {{{"screen_name", "a"}}, {{"screen_name", "a"}, {"previous_screen_name", "a"}}}},
        {"tracker keys override the caller's, other keys pass", true,
         {{"a", AnalyticsProperties{{"screen_name", "spoof"}, {"previous_screen_name", "spoof"}, {"tab", 2}}},
          {"b", AnalyticsProperties{{"previous_screen_name", "spoof"}, {"tab", "x"}}}},
         {{{"screen_name", "a"}, {"previous_screen_name", "spoof"}, {"tab", 2}},
          {{"screen_name", "b"}, {"previous_screen_name", "a"}, {"tab", "x"}}}},
        {"without history never a previous screen", false, {{"a", std::nullopt}, {"b", AnalyticsProperties{}}},
         {{{"screen_name", "a"}}, {{"screen_name", "b"}}}},
    };
    for (const auto& c : cases) {
        // screenViews() reads recorder_, so the member itself is replaced; otherwise events from
        // earlier cases would add up.
        recorder_ = std::make_shared<RecordingProvider>();
        AnalyticsConfiguration::setProvider(recorder_);
        // A new provider for each case starts with an empty history, so the last screen of one
        // case is not the previous screen of the next.
        ScreenViewProvider provider(c.tracksHistory);
        for (const auto& view : c.views) provider.trackScreen(AnalyticsScreen{view.screen}, view.properties);
        EXPECT_EQ(screenViews(), c.expected) << c.what;
    }
}

TEST_F(ScreenTrackingTest, ScreensBeforeTheBootstrapLeaveNoHistory) {
    AnalyticsNavigation navigation;
    // With the no-op tracker installed, "early" has to leave no trace. If it were remembered, the
    // event for "late" below would carry a previous_screen_name.
    AnalyticsConfiguration::setScreenTracking(std::make_shared<NoopScreenTracking>());
    navigation.trackScreen(AnalyticsScreen{"early"}, std::nullopt);

    AnalyticsConfiguration::bootstrap(recorder_, std::make_shared<ScreenViewProvider>(true));
    navigation.trackScreen(AnalyticsScreen{"late"}, std::nullopt);
    EXPECT_EQ(screenViews(), (std::vector<AnalyticsProperties>{{{"screen_name", "late"}}}));
}

TEST_F(ScreenTrackingTest, NavigationReachesTheTrackerHeldAtEachCall) {
    AnalyticsNavigation navigation;  // made before the tracker is installed
    // RecordingProvider stands in for the tracker here, so the recorded operation is "trackScreen"
    // with the raw properties, not the "track" event that a ScreenViewProvider sends.
    auto tracker = std::make_shared<RecordingProvider>();
    AnalyticsConfiguration::setScreenTracking(tracker);
    navigation.trackScreen(AnalyticsScreen{"telegram_connect"}, AnalyticsProperties{{"step", 1}});
    EXPECT_EQ(tracker->calls(),
              (std::vector<ProviderCall>{{"trackScreen", "telegram_connect", AnalyticsProperties{{"step", 1}}}}));
}

// Each concurrent screen view sees a consistent previous screen: following
// the "previous" links from the last screen stored visits every screen once.
TEST_F(ScreenTrackingTest, ConcurrentScreenViewsEachSeeOnePreviousScreen) {
    auto provider = std::make_shared<ScreenViewProvider>(true);
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([provider, t] {
            for (int n = 0; n < kPerThread; ++n) {
                // The names, such as "2-17", are unique across threads. The map below depends on
                // this, since it keeps one predecessor per name.
                provider->trackScreen(AnalyticsScreen{std::to_string(t) + "-" + std::to_string(n)}, std::nullopt);
            }
        });
    }
    // All threads must have finished before the events are read, or some of the 800 views would be
    // missing.
    for (auto& thread : threads) thread.join();

    std::map<std::string, std::string> previousOf;
    int withoutPrevious = 0;
    for (const auto& view : screenViews()) {
        const std::string name = *view.at("screen_name").get<std::string>();
        if (auto it = view.find("previous_screen_name"); it != view.end()) {
            previousOf[name] = *it->second.get<std::string>();
        } else {
            ++withoutPrevious;
        }
    }
    // Only the view that found the history empty may lack a predecessor. A second one would mean
    // that two threads both took themselves for the first.
    EXPECT_EQ(withoutPrevious, 1);
    std::set<std::string> visited;
    // Starts at the newest screen in the history and walks backwards. At least one view must have
    // been tracked, because last() is dereferenced.
    std::optional<std::string> screen = provider->history()->last()->rawValue;
    // insert().second turns false on a name already seen, so a cycle ends the loop instead of
    // running forever. The normal end is the first screen, which has no entry in the map.
    while (screen && visited.insert(*screen).second) {
        auto it = previousOf.find(*screen);
        screen = it == previousOf.end() ? std::nullopt : std::optional(it->second);
    }
    // If two views had named the same predecessor, one of them would lie off the chain and the
    // count would fall below 4 * 200 = 800.
    EXPECT_EQ(visited.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

class ScreenTrackingModifierTest : public ScreenTrackingTest {
protected:
    // Keeps the base set-up and adds a recording tracker, so these tests see trackScreen calls
    // directly, without a ScreenViewProvider between.
    void SetUp() override {
        ScreenTrackingTest::SetUp();
        AnalyticsConfiguration::setScreenTracking(tracker_);
        lumora::concurrencykit::setMainExecutor(main_);
    }

    // Runs `body` as a main-thread job, as the view layer does.
    void onMain(const std::function<void()>& body) {
        // The queue is drained before this returns, so a test can read the tracker straight
        // afterwards and the body may capture locals by reference.
        main_->enqueue(body);
        main_->runUntilIdle();
    }

    std::shared_ptr<ManualExecutor> main_ = std::make_shared<ManualExecutor>("main");
    std::shared_ptr<RecordingProvider> tracker_ = std::make_shared<RecordingProvider>();
};

// The first two drive the view's own callbacks, the last three set the scene phase.
enum class Step { appear, disappear, active, inactive, background };

// A view remade for the same screen inside a same-screen remake is that screen
// staying on: no second report; outside one it is a new appearance.
TEST_F(ScreenTrackingModifierTest, AViewRemadeForTheSameScreenWithinASameScreenRemakeIsNoNewAppearance) {
    // An optional lets the modifier be created, and later replaced, inside a main-thread job.
    std::optional<ScreenTrackingModifier> shown;
    onMain([&] {
        shown.emplace(AnalyticsScreen{"onboarding_sign_in"});
        shown->viewDidAppear();
    });
    ASSERT_EQ(tracker_->calls().size(), 1U);
    onMain([&] {
        // The guard lives until the end of the lambda, so it spans the disappearance, the
        // replacement and the new appearance.
        ScreenTrackingModifier::SameScreenRemake sameScreen;
        shown->viewDidDisappear();
        // emplace destroys the old modifier before it builds the new one, so whatever links the
        // two has to outlive the first object.
        shown.emplace(AnalyticsScreen{"onboarding_sign_in"});
        shown->viewDidAppear();
    });
    EXPECT_EQ(tracker_->calls().size(), 1U) << "remade, not shown again";
    // The guard is gone by now, so the same disappear and appear pair raises the count from 1 to
    // 2.
    onMain([&] {
        shown->viewDidDisappear();
        shown->viewDidAppear();
    });
    EXPECT_EQ(tracker_->calls().size(), 2U) << "after the remake, appearing reports again";
}

// A report is due when the view is on screen and the scene leaves the background, or when it
// appears while the scene is not in the background. In the last case the scene turns active while
// the view is off screen, which reports nothing; only the appearance after it does.
TEST_F(ScreenTrackingModifierTest, ReportsWhenTheViewBecomesVisible) {
    struct Case {
        const char* what;
        ScenePhase initialPhase;
        std::vector<Step> steps;
        std::vector<bool> reportedAfterStep;
    };
    using enum Step;
    const std::vector<Case> cases = {
        {"appearing reports once", ScenePhase::active, {appear}, {true}},
        {"appearing while inactive counts as visible", ScenePhase::inactive, {appear}, {true}},
        {"appearing in the background waits for the scene", ScenePhase::background,
         {appear, inactive, active}, {false, true, false}},
        {"back from the background reports again", ScenePhase::active,
         {appear, background, active}, {true, false, true}},
        {"inactive and back is no new report", ScenePhase::active, {appear, inactive, active}, {true, false, false}},
        {"disappearing and appearing again reports again", ScenePhase::active,
         {appear, disappear, appear}, {true, false, true}},
        {"scene changes while off screen report nothing", ScenePhase::active,
         {background, active, inactive}, {false, false, false}},
        {"disappearing in the background then coming back", ScenePhase::active,
         {appear, background, disappear, active, appear}, {true, false, false, false, true}},
    };
    for (const auto& c : cases) {
        tracker_ = std::make_shared<RecordingProvider>();
        AnalyticsConfiguration::setScreenTracking(tracker_);
        std::optional<ScreenTrackingModifier> modifier;
        onMain([&] { modifier.emplace(AnalyticsScreen{"settings"}, AnalyticsProperties{{"tab", "general"}},
                                      c.initialPhase); });
        std::vector<bool> reported;
        for (Step step : c.steps) {
            // Comparing the count before and after ties a report to the step that caused it, which
            // a total at the end could not do.
            std::size_t before = tracker_->calls().size();
            onMain([&] {
                switch (step) {
                    case appear: modifier->viewDidAppear(); break;
                    case disappear: modifier->viewDidDisappear(); break;
                    case active: modifier->setScenePhase(ScenePhase::active); break;
                    case inactive: modifier->setScenePhase(ScenePhase::inactive); break;
                    case background: modifier->setScenePhase(ScenePhase::background); break;
                }
            });
            reported.push_back(tracker_->calls().size() > before);
        }
        EXPECT_EQ(reported, c.reportedAfterStep) << c.what;
        // Reports caused by a scene change must carry the same screen and properties as those
        // caused by an appearance.
        for (const auto& call : tracker_->calls()) {
            EXPECT_EQ(call, (ProviderCall{"trackScreen", "settings", AnalyticsProperties{{"tab", "general"}}}))
                << c.what;
        }
    }
}

}  // namespace
