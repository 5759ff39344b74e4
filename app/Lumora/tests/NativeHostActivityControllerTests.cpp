/*
 * Drives the activity controller with a manual executor, a test clock and an in-memory probe, and
 * collects the rendering commands it emits in a vector. Flag changes travel from the remote source
 * through the config store to the controller, while activity contexts come from a polling loop
 * that moves when the test advances the clock. Commands are compared after the executor has been
 * drained.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "Lumora/NativeHostActivityController.h"
#include "RemoteConfig/OverrideValueProvider.h"
#include "RemoteConfig/tests/RemoteConfigTestSupport.h"
#include "UserDefaults/UserDefaults.h"

namespace lumora::app {
namespace {

namespace ck = concurrencykit;
namespace rp = renderingprotocol;
namespace cmd = rp::renderingcommand;
using namespace std::chrono_literals;

class ActivityControllerTest : public ::testing::Test {
protected:
    std::shared_ptr<ck::ManualExecutor> main = std::make_shared<ck::ManualExecutor>("main");
    std::shared_ptr<ck::TestClock> clock = std::make_shared<ck::TestClock>();
    std::shared_ptr<platform::InMemoryUserActivityProbe> probe = std::make_shared<platform::InMemoryUserActivityProbe>();
    std::vector<rp::RenderingCommand> sent;
    // Members are built in declaration order, so the probe, executor, clock and command list must
    // stay above the controller that receives them.
    std::shared_ptr<NativeHostActivityController> controller = std::make_shared<NativeHostActivityController>(
        [this](rp::RenderingCommand command) { sent.push_back(std::move(command)); }, probe, main, clock);
    std::shared_ptr<remoteconfig::testsupport::TestRemoteSource> remote = std::make_shared<remoteconfig::testsupport::TestRemoteSource>();
    remoteconfig::Store store{remote, std::make_shared<remoteconfig::OverrideValueProvider>(
                                          platform::makeInMemoryUserDefaults(), "overrides")};

    // Drains the executor first, then empties the list, so each call returns just what was sent
    // since the last one.
    std::vector<rp::RenderingCommand> take() {
        main->runUntilIdle();
        return std::exchange(sent, {});
    }
    // Change signals reach the controller through the store's merging task:
    // waits for the first command they cause.
    std::vector<rp::RenderingCommand> awaitCommands() {
        // The signals may come from another thread, so this waits in 20 ms slices of real time;
        // after 10 s it returns an empty list and the comparison fails.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (sent.empty() && std::chrono::steady_clock::now() < deadline) main->runOneWaiting(20ms);
        return take();
    }
    // The controller goes first and the executor is drained afterwards, while the members that
    // leftover tasks may use still exist.
    void TearDown() override {
        controller.reset();
        main->runUntilIdle();
    }
};

TEST_F(ActivityControllerTest, SendsTheFlagAtOnceAndThenItsChanges) {
    controller->start(store);
    // Compared before the executor runs, which shows that start sends the flag synchronously.
    EXPECT_EQ(sent, (std::vector<rp::RenderingCommand>{cmd::SetActivityAnimationsEnabled{true}})) << "the default";
    take();
    remote->publish("other-key", {true});
    EXPECT_EQ(awaitCommands(), (std::vector<rp::RenderingCommand>{cmd::SetActivityAnimationsEnabled{true}}))
        << "the first signal sends the value again, whatever key it is about";
    remote->publish("character-activity-animations", {false});
    EXPECT_EQ(awaitCommands(), (std::vector<rp::RenderingCommand>{cmd::SetActivityAnimationsEnabled{false}}));
    remote->publish("other-key", {false});
    // The flag was last sent as false; had the unrelated key caused a send, a false would stand
    // before this true.
    remote->publish("character-activity-animations", {true});
    EXPECT_EQ(awaitCommands(), (std::vector<rp::RenderingCommand>{cmd::SetActivityAnimationsEnabled{true}}))
        << "the signal that left the flag as it was sent nothing";
    controller->stopFlagObservation();
    EXPECT_FALSE(controller->flagObservation().has_value());
}

TEST_F(ActivityControllerTest, PollsWhileDetectionIsOnOneLoopAtATime) {
    probe->front = platform::FrontApplication{40, std::string("firefox")};
    controller->setDetectionEnabled(true);
    // A second loop would put two contexts into the list taken next.
    controller->setDetectionEnabled(true);
    EXPECT_EQ(take(), (std::vector<rp::RenderingCommand>{cmd::ActivityContext{{0, 40, true, false, false}}}));
    clock->advance(1199ms);
    EXPECT_TRUE(take().empty());
    clock->advance(1ms);
    EXPECT_EQ(take().size(), 1u) << "every 1.2 s, changed or not";

    controller->setDetectionEnabled(false);
    // Four periods of 1.2 s end within these 5 s, at 4.8 s, so a loop still running would have
    // shown itself.
    clock->advance(5s);
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(controller->detector()->isObserving()) << "the players stay followed";
    controller->setDetectionEnabled(true);
    EXPECT_EQ(take().size(), 1u) << "a new loop";
}

}  // namespace
}  // namespace lumora::app
