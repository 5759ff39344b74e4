/*
 * Drives OnboardingCoordinator through whole flows of logging steps and checks the order of calls,
 * the analytics events and the step positions. Flow wires a coordinator to a shared log, a manual
 * executor and a test clock, so nothing moves until a test runs the executor and advances the
 * clock. The steps, the default flag refresh and the completion callbacks write to that same log,
 * which makes their relative order comparable. Further tests cover overlapping advances, a failing
 * refresh, a start step outside the set and the numbering of the step ids.
 */
#include <gtest/gtest.h>

#include <optional>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Analytics/Analytics.h"
#include "Analytics/testing/Recorders.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Onboarding/OnboardingAnalytics.h"
#include "Onboarding/OnboardingCoordinator.h"

using namespace lumora;
using namespace lumora::onboarding;
using namespace std::chrono_literals;
using analytics::testing::ProviderCall;
using concurrencykit::ManualExecutor;
using concurrencykit::TestClock;

namespace {

using Log = std::vector<std::string>;

// The switch has no default, so a compiler can warn when a new id is not handled. The question
// mark is reached only by a value outside the enumerators.
std::string name(OnboardingStepID id) {
    switch (id) {
        case OnboardingStepID::aiConsent: return "aiConsent";
        case OnboardingStepID::signIn: return "signIn";
        case OnboardingStepID::video: return "video";
        case OnboardingStepID::hotkeys: return "hotkeys";
    }
    return "?";
}

// A step that writes its calls to the shared log; leaving takes 0.2 s on the
// task's clock, as the sign-in step's overlay fade does.
class LoggingStep final : public OnboardingStep {
public:
    LoggingStep(OnboardingStepID id, std::shared_ptr<Log> log, bool needed = true)
        : id_(id), log_(std::move(log)), needed_(needed) {}

    OnboardingStepID id() const override { return id_; }
    bool isNeeded() const override { return needed_; }
    // Lets a test turn a step off in the middle of a flow, as happens to the consent step once the
    // consent is given.
    void setNeeded(bool needed) { needed_ = needed; }
    concurrencykit::Task<void> didEnter() override {
        log_->push_back("enter " + name(id_));
        co_return;
    }
    concurrencykit::Task<void> willLeave() override {
        // Logged before the sleep, so the entry marks the start of leaving. During the 200 ms that
        // follow the coordinator still has this step as its current one.
        log_->push_back("leave " + name(id_));
        co_await concurrencykit::sleepFor(200ms);
    }

private:
    OnboardingStepID id_;
    std::shared_ptr<Log> log_;
    bool needed_;
};

// Holds everything one coordinator run needs. The callbacks capture this, so a Flow has to stay
// where it was built: the tests keep it as a local variable and never copy or move it.
struct Flow {
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>("main");
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::shared_ptr<analytics::testing::RecordingProvider> recorder =
        std::make_shared<analytics::testing::RecordingProvider>();
    // Has to be declared after recorder, because members are initialised in declaration order and
    // this initialiser reads that pointer.
    OnboardingAnalytics tracking{
        std::make_shared<core::OnboardingAuthAnalyticsProvider>(analytics::Analytics(recorder))};
    std::shared_ptr<OnboardingCoordinator> coordinator;
    int completions = 0;

    // Makes a LoggingStep from each pair of id and needed state. Without a flags function it
    // supplies one that succeeds after a second, so only a test about failure has to pass its own.
    Flow(const std::vector<std::pair<OnboardingStepID, bool>>& set, OnboardingStepID requested,
         std::function<concurrencykit::Task<void>()> flags = nullptr) {
        OnboardingCoordinator::Steps steps;
        for (auto [id, needed] : set) steps[id] = std::make_shared<LoggingStep>(id, log, needed);
        if (!flags) {
            // Both ends of the refresh are logged with a sleep between them. If the coordinator
            // did not wait for it, "leave hotkeys" would appear before "flags done".
            flags = [log = log]() -> concurrencykit::Task<void> {
                log->push_back("flags");
                co_await concurrencykit::sleepFor(1s);
                log->push_back("flags done");
            };
        }
        coordinator = std::make_shared<OnboardingCoordinator>(
            OnboardingCoordinator::startStep(steps, requested), steps, flags,
            [this](OnboardingStepID id) {
                // Reports a finished step that has another one after it. The last step ends in the
                // other callback instead, so hotkeys never yields a "completed" entry.
                log->push_back("completed " + name(id));
                tracking.trackStepComplete(id);
            },
            [this] {
                log->push_back("complete");
                ++completions;
                tracking.trackComplete();
            });
        // The start event comes from this constructor and not from the coordinator, so it is the
        // first event of each flow, even before start() runs.
        tracking.trackStart();
    }

    // Runs `task` on the main executor to its end, moving the clock on while it sleeps.
    void run(concurrencykit::Task<void> task) {
        auto handle = concurrencykit::spawn(main, std::move(task), {.clock = clock});
        // Each round runs what is ready and then moves the clock 100 ms, so a 200 ms leave takes
        // two moves and the one-second refresh ten. Fifty rounds allow 5 s of test time, after
        // which a task that never ends fails the test instead of hanging it.
        for (int round = 0; round < 50 && !handle.isDone(); ++round) {
            main->runUntilIdle();
            if (!handle.isDone()) clock->advance(100ms);
        }
        ASSERT_TRUE(handle.isDone());
        handle.result();
    }

    // Reduces a call to its name plus the "step" value when there is one, as in
    // "onboarding_step_complete sign_in". Other values are ignored, so they can change without
    // touching the expected lists.
    std::vector<std::string> events() const {
        std::vector<std::string> names;
        for (const auto& call : recorder->calls()) {
            std::string text = call.name;
            if (call.values && call.values->contains("step")) text += " " + call.values->at("step").description();
            names.push_back(text);
        }
        return names;
    }
};

// The requested step is what the caller asks for, and start is where the flow must really begin.
// The advances are made after start(), and log and events are the complete expected sequences, so
// an extra call fails a case too.
struct FlowCase {
    const char* title;
    std::vector<std::pair<OnboardingStepID, bool>> set;
    OnboardingStepID requested;
    OnboardingStepID start;
    int advances;
    Log log;
    std::vector<std::string> events;
};

}  // namespace

// In the first case sign-in is requested, but the needed consent step comes before it and wins. A
// step that is not needed leaves no trace: no enter, no leave and no event. Finishing takes one
// advance per shown step, because the last advance ends the flow.
TEST(OnboardingCoordinatorTest, AdvancesThroughTheNeededStepsInOrder) {
    using enum OnboardingStepID;
    const std::vector<FlowCase> cases{
        {"four steps of a new user",
         {{aiConsent, true}, {signIn, true}, {video, true}, {hotkeys, true}},
         signIn,
         aiConsent,
         4,
         {"enter aiConsent", "completed aiConsent", "leave aiConsent", "enter signIn", "completed signIn", "leave signIn",
          "enter video", "completed video", "leave video", "enter hotkeys", "flags", "flags done", "leave hotkeys",
          "complete"},
         {"onboarding_start", "onboarding_step_complete ai_consent", "onboarding_step_complete sign_in",
          "onboarding_step_complete video", "onboarding_complete"}},
        {"no video address: sign-in goes straight to the hotkey test",
         {{signIn, true}, {video, false}, {hotkeys, true}},
         signIn,
         signIn,
         2,
         {"enter signIn", "completed signIn", "leave signIn", "enter hotkeys", "flags", "flags done", "leave hotkeys",
          "complete"},
         {"onboarding_start", "onboarding_step_complete sign_in", "onboarding_complete"}},
        {"consent accepted earlier: the set has no consent step and starts at sign-in",
         {{signIn, true}, {video, true}, {hotkeys, true}},
         signIn,
         signIn,
         1,
         {"enter signIn", "completed signIn", "leave signIn", "enter video"},
         {"onboarding_start", "onboarding_step_complete sign_in"}},
        {"a signed-in start never shows the video",
         {{video, true}, {hotkeys, true}},
         hotkeys,
         hotkeys,
         1,
         {"enter hotkeys", "flags", "flags done", "leave hotkeys", "complete"},
         {"onboarding_start", "onboarding_complete"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // A new Flow for each case keeps the log, the clock and the recorded events of one case
        // out of the next.
        Flow flow(c.set, c.requested);
        EXPECT_EQ(flow.coordinator->currentStep().id(), c.start);
        flow.run(flow.coordinator->start());
        for (int i = 0; i < c.advances; ++i) flow.run(flow.coordinator->advance());
        EXPECT_EQ(*flow.log, c.log);
        EXPECT_EQ(flow.events(), c.events);
        EXPECT_FALSE(flow.coordinator->isAdvancing());
    }
}

// A position is the step's place and the total. The total leaves out steps that are not needed:
// with the video off, sign-in is 1 of 2 and the hotkey test 2 of 2.
TEST(OnboardingCoordinatorTest, TheStepPositionCountsTheStepsThisFlowShows) {
    using enum OnboardingStepID;
    using Position = OnboardingStepPosition;
    struct Case {
        const char* title;
        std::vector<std::pair<OnboardingStepID, bool>> set;
        OnboardingStepID requested;
        std::vector<Position> positions;  // of the current step, from the start to the last step
        std::optional<OnboardingStepID> shownEarlier = std::nullopt;
    };
    const std::vector<Case> cases{
        {"a store build with a video", {{aiConsent, true}, {signIn, true}, {video, true}, {hotkeys, true}}, signIn,
         {{1, 4}, {2, 4}, {3, 4}, {4, 4}}},
        {"a direct build without a video address", {{signIn, true}, {video, false}, {hotkeys, true}}, signIn,
         {{1, 2}, {2, 2}}},
        {"a signed-in start", {{video, false}, {hotkeys, true}}, hotkeys, {{1, 1}}},
        {"a signed-in start after an earlier run's sign-in", {{video, false}, {hotkeys, true}}, hotkeys, {{2, 2}}, signIn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        Flow flow(c.set, c.requested);
        // A step finished in an earlier run is not in this set but still counts as shown, so the
        // single remaining step becomes 2 of 2 and not 1 of 1.
        if (c.shownEarlier) flow.coordinator->markShownEarlier(*c.shownEarlier);
        flow.run(flow.coordinator->start());
        std::vector<Position> seen{flow.coordinator->position(flow.coordinator->currentStep().id())};
        // Begins at 1 because the first position was already taken after start().
        for (std::size_t i = 1; i < c.positions.size(); ++i) {
            // A step already shown counts even once it is no longer needed (the consent given).
            static_cast<LoggingStep&>(flow.coordinator->currentStep()).setNeeded(false);
            flow.run(flow.coordinator->advance());
            seen.push_back(flow.coordinator->position(flow.coordinator->currentStep().id()));
        }
        EXPECT_EQ(seen, c.positions);
    }
}

TEST(OnboardingCoordinatorTest, ASecondAdvanceWhileOneRunsIsDroppedAndIsAdvancingSpansTheSwitch) {
    using enum OnboardingStepID;
    Flow flow({{signIn, true}, {video, true}, {hotkeys, true}}, signIn);
    std::vector<std::pair<std::string, bool>> seen;
    // Stores the step and the flag together at each notification, so the list shows how many
    // notifications there were and what an observer could see at each one.
    flow.coordinator->observers().add([&] {
        seen.emplace_back(name(flow.coordinator->currentStep().id()), flow.coordinator->isAdvancing());
    });

    auto first = concurrencykit::spawn(flow.main, flow.coordinator->advance(), {.clock = flow.clock});
    // Queued before either task has run. The first raises the advancing flag and then sleeps in
    // willLeave; the second finds the flag raised and ends at once.
    auto second = concurrencykit::spawn(flow.main, flow.coordinator->advance(), {.clock = flow.clock});
    // Running the executor does not move the clock, so the first advance stays inside its 200 ms
    // sleep.
    flow.main->runUntilIdle();
    // Sign-in is leaving: the second press has already been dropped.
    EXPECT_TRUE(second.isDone());
    EXPECT_FALSE(first.isDone());
    EXPECT_TRUE(flow.coordinator->isAdvancing());
    EXPECT_EQ(flow.coordinator->currentStep().id(), signIn);

    flow.clock->advance(200ms);
    flow.main->runUntilIdle();
    ASSERT_TRUE(first.isDone());
    EXPECT_EQ(flow.coordinator->currentStep().id(), video);
    EXPECT_FALSE(flow.coordinator->isAdvancing());
    // Advancing on, the switch while advancing, advancing off; nothing else.
    const std::vector<std::pair<std::string, bool>> expected{{"signIn", true}, {"video", true}, {"video", false}};
    EXPECT_EQ(seen, expected);
    // There is no "enter signIn" because start() was never called here. The single "completed
    // signIn" shows that the dropped advance did not get as far as reporting the step.
    EXPECT_EQ(*flow.log, (Log{"completed signIn", "leave signIn", "enter video"}));
}

TEST(OnboardingCoordinatorTest, AFailedFeatureFlagRefreshStillCompletesTheFlow) {
    using enum OnboardingStepID;
    Flow flow({{hotkeys, true}}, hotkeys, []() -> concurrencykit::Task<void> {
        throw std::runtime_error("offline");
        // Never reached, but it makes the lambda a coroutine. Without it the exception would leave
        // the call itself instead of travelling through the task.
        co_return;
    });
    flow.run(flow.coordinator->advance());
    EXPECT_EQ(flow.completions, 1);
    // The refresh threw before the step was left, yet leaving and completion both follow, so a
    // user who is offline is not stuck on the last step.
    EXPECT_EQ(*flow.log, (Log{"leave hotkeys", "complete"}));
    EXPECT_FALSE(flow.coordinator->isAdvancing());
}

TEST(OnboardingCoordinatorTest, RefusesAStartStepOutsideTheSet) {
    auto log = std::make_shared<Log>();
    OnboardingCoordinator::Steps steps{
        {OnboardingStepID::hotkeys, std::make_shared<LoggingStep>(OnboardingStepID::hotkeys, log)}};
    // The constructor is called without startStep(), so it has to check the start step against the
    // set itself. The null callbacks are enough because it throws before they could be used.
    EXPECT_THROW(OnboardingCoordinator(OnboardingStepID::signIn, steps, nullptr, nullptr, nullptr), std::invalid_argument);
}

TEST(OnboardingStepIDTest, RawValuesFollowTheFlowOrder) {
    // Goes one past both ends: -1 and 4 give no id, while 0 to 3 give the id with that same
    // number.
    for (int raw = -1; raw <= 4; ++raw) {
        const auto id = onboardingStepID(raw);
        EXPECT_EQ(id.has_value(), raw >= 0 && raw <= 3) << raw;
        if (id) EXPECT_EQ(static_cast<int>(*id), raw);
    }
    EXPECT_EQ(analyticsStep(OnboardingStepID::video), core::AnalyticsOnboardingStep::video);
}
