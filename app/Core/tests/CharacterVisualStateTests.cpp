/*
 * Checks how a scene's state becomes four flags and how a reporter loop sends them to the agent.
 * The loop runs on the main executor, and a fake agent holds each report open until the test
 * answers it with success or an error. A report needs a selected scene that is loaded and has a
 * shown state, and it goes out when that state differs from the last accepted one or a resend is
 * requested. TearDown ends the loop before the base fixture is torn down.
 */
#include "Core/Agent/CharacterVisualStateReporter.h"

#include <gtest/gtest.h>

#include <deque>

#include <nlohmann/json.hpp>

#include "CloudflareAgents/AgentRecords.h"
#include "ConcurrencyKit/Continuation.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "MainThreadTest.h"

using namespace lumora::core;
using lumora::cloudflareagents::AgentRPCError;
using lumora::concurrencykit::Continuation;
using lumora::concurrencykit::Task;
using lumora::renderingcontracts::SceneVisualState;

TEST(CharacterVisualState, DerivesFourFlagsFromTheSceneState) {
    // Names must match in form and place: "dance_2" counts as dancing while "dancer" and "DANCE"
    // do not, and "popcorn" counts in the first list but not in the second. The third row sets
    // speaking without a "speaking" entry; its third field is true instead.
    const struct {
        SceneVisualState scene;
        std::optional<CharacterTheme::Kind> theme;
        CharacterVisualState expected;
    } cases[] = {
        {{{"idle", "dance_2"}, {"speaking"}, false, std::nullopt}, std::nullopt, {false, true, true, false}},
        {{{"dancer", "DANCE"}, {"popcorn"}, false, std::nullopt}, std::nullopt, {false, false, false, false}},
        {{{"dance", "popcorn"}, {}, true, "pumpkin"}, CharacterTheme::Kind::halloween, {true, true, true, true}},
        {{{}, {}, false, "plain"}, std::nullopt, {false, false, false, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(CharacterVisualState::from(c.scene, c.theme), c.expected);
    // The flags are positional: popcorn, dancing, speaking, halloween. Reordering the fields would
    // change the meaning of each braced value in these tests.
    EXPECT_EQ(nlohmann::json(CharacterVisualState{true, false, true, false}),
              nlohmann::json::parse(R"({"popcorn":true,"dancing":false,"speaking":true,"halloween":false})"));
}

namespace {

const CharacterVisualState kIdle{};
const CharacterVisualState kDancing{false, true, false, false};

// The agent's side of the reports: each report waits until the test answers it.
struct Agent {
    std::vector<CharacterVisualState> received;
    std::deque<Continuation<void>> pending;

    CharacterVisualStateReporter::Report report() {
        return [this](CharacterVisualState state) -> Task<void> {
            // Recorded before the wait, so a test can see a report that is still unanswered.
            received.push_back(state);
            co_await lumora::concurrencykit::withContinuation<void>([this](Continuation<void> c) { pending.push_back(c); });
        };
    }
    void answer(std::exception_ptr failure = nullptr) {
        ASSERT_FALSE(pending.empty());
        auto next = pending.front();
        // Popped before resuming, so a report started by the resumption cannot be confused with
        // this one.
        pending.pop_front();
        failure ? next.resumeThrowing(failure) : next.resume();
    }
};

struct ReporterTest : lumora::core::testing::MainThreadTest {
    std::shared_ptr<CharacterVisualStateReporter> reporter = CharacterVisualStateReporter::make();
    Agent agent;
    lumora::concurrencykit::TaskHandle<void> loop;

    void SetUp() override {
        MainThreadTest::SetUp();
        loop = lumora::concurrencykit::spawn(main, reporter->run(agent.report()));
        settle();
    }
    // Answering one report can release the next, so this repeats until none is pending. A report
    // left suspended would keep the loop from finishing after the reset.
    void TearDown() override {
        while (!agent.pending.empty()) answer();
        reporter.reset();  // finishes the loop
        settle();
        EXPECT_TRUE(loop.isDone());
        MainThreadTest::TearDown();
    }
    void settle() { main->runUntilIdle(); }
    void answer(std::exception_ptr failure = nullptr) {
        agent.answer(failure);
        settle();
    }
};

}  // namespace

TEST_F(ReporterTest, ReportsOnlyTheLoadedSelectedSceneAndOnlyChanges) {
    reporter->selectScene("A");
    reporter->setShown(kDancing);
    settle();
    EXPECT_TRUE(agent.received.empty());  // A is not loaded yet
    reporter->sceneDidLoad("A");
    settle();
    answer();
    EXPECT_EQ(agent.received, std::vector{kDancing});

    reporter->setShown(kDancing);
    settle();
    EXPECT_EQ(agent.received.size(), 1U);  // unchanged
    // A resend sends the state even though the agent has already accepted the same one.
    reporter->requestResend();
    settle();
    answer();
    EXPECT_EQ(agent.received, (std::vector{kDancing, kDancing}));
}

TEST_F(ReporterTest, SelectingTheLoadedSceneReportsWhatItShows) {
    reporter->selectScene("A");
    // B loads and shows its state while A is selected, so nothing goes out. The state is
    // remembered, though, and selecting B is enough to report it.
    reporter->sceneDidLoad("B");
    reporter->setShown(kDancing);
    settle();
    EXPECT_TRUE(agent.received.empty());
    reporter->selectScene("B");
    settle();
    answer();
    EXPECT_EQ(agent.received, std::vector{kDancing});

    // Leaving for a scene that is not loaded forgets what was shown.
    reporter->selectScene("C");
    // Loading C alone sends nothing, because kDancing belonged to B.
    reporter->sceneDidLoad("C");
    settle();
    EXPECT_EQ(agent.received.size(), 1U);
    reporter->setShown(kIdle);
    settle();
    answer();
    EXPECT_EQ(agent.received, (std::vector{kDancing, kIdle}));

    // Unloading another scene changes nothing; unloading this one forgets the state.
    reporter->sceneDidUnload("A");
    // The third report repeats kIdle for C. After C unloads there is no state left to resend, so
    // the count stays at three.
    reporter->requestResend();
    settle();
    answer();
    reporter->sceneDidUnload("C");
    reporter->requestResend();
    settle();
    EXPECT_EQ(agent.received.size(), 3U);
}

TEST_F(ReporterTest, AStateSetDuringAReportGoesOutRightAfterIt) {
    reporter->selectScene("A");
    reporter->sceneDidLoad("A");
    reporter->setShown(kIdle);
    settle();
    ASSERT_EQ(agent.pending.size(), 1U);
    // The loop is still suspended in the first report, so the new state waits until answer()
    // resumes the loop and settles it.
    reporter->setShown(kDancing);
    settle();
    EXPECT_EQ(agent.received.size(), 1U);  // one report at a time
    answer();
    EXPECT_EQ(agent.received, (std::vector{kIdle, kDancing}));
}

TEST_F(ReporterTest, FailuresAreLoggedExceptNotConnectedAndWaitForTheNextWake) {
    lumora::fernhollowlogger::testing::ScopedCapturingLog log(lumora::fernhollowlogger::LogLevel::warning);
    reporter->selectScene("A");
    reporter->sceneDidLoad("A");
    // A buffered wake would send the state again after the failed report below and break the check
    // that nothing is retried.
    settle();  // no wake left buffered
    reporter->setShown(kDancing);
    settle();
    answer(std::make_exception_ptr(AgentRPCError::notConnected()));
    EXPECT_TRUE(log->lines().empty());
    EXPECT_EQ(agent.received.size(), 1U);  // not retried without a wake

    reporter->requestResend();
    settle();
    answer(std::make_exception_ptr(AgentRPCError::timedOut()));
    ASSERT_EQ(log->lines().size(), 1U);
    EXPECT_EQ(log->lines()[0], std::string("agent-ws: Visual state report failed: ") + AgentRPCError::timedOut().what());

    // Still different from what the agent accepted: the next wake sends it again.
    reporter->sceneDidLoad("A");
    settle();
    answer();
    EXPECT_EQ(agent.received.size(), 3U);
}
