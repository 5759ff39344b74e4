/*
 * Checks that haptic requests are recorded only when the main executor runs, and that each one
 * raises the trigger even if the feedback stays the same.
 */
#include <gtest/gtest.h>

#include "Core/Media/HapticEngine.h"
#include "MainThreadTest.h"

namespace lumora::core {
namespace {

using HapticEngineTest = testing::MainThreadTest;

TEST_F(HapticEngineTest, EveryRequestBumpsTheTriggerOnTheMainThread) {
    auto engine = HapticEngine::make();
    int feedbackChanges = 0, triggers = 0;
    engine->feedbackObservers().add([&] { ++feedbackChanges; });
    engine->triggerObservers().add([&] { ++triggers; });
    EXPECT_FALSE(engine->feedback());  // nothing to play before a request

    const auto send = SensoryFeedback::impact(SensoryFeedback::Flexibility::rigid, 1.0);
    engine->play(send);
    engine->play(send);
    // Nothing has run on the main executor yet, so both requests are still queued.
    EXPECT_EQ(engine->trigger(), 0u);  // recorded on the main thread
    main->runUntilIdle();
    EXPECT_EQ(engine->trigger(), 2u);
    EXPECT_EQ(triggers, 2);
    // Two equal requests change the feedback once but fire the trigger twice.
    EXPECT_EQ(feedbackChanges, 1);
    EXPECT_EQ(engine->feedback(), send);

    engine->play(SensoryFeedback::selection());
    main->runUntilIdle();
    EXPECT_EQ(feedbackChanges, 2);
    EXPECT_EQ(engine->feedback(), SensoryFeedback::selection());
}

}  // namespace
}  // namespace lumora::core
