/*
 * Checks that a default-built engine state and configuration start stopped, unmuted and empty, and
 * that engine states compare by the parts nested inside them.
 */
#include "AudioEngineCore/EngineState.h"

#include <gtest/gtest.h>

using namespace lumora::audioenginecore;

TEST(EngineState, EqualityCoversEveryPartAndTheSubscriptWritesOneBus) {
    EXPECT_EQ(EngineState{}, EngineState{});
    EngineState changed;
    changed.voiceProcessing.isProcessorBypassed = true;
    EXPECT_NE(changed, EngineState{});
    EngineState bus;
    // The subscript has to return a reference to the named member: the write is read back through
    // bus.loopback, while the other three buses must stay unmuted.
    bus[BusKind::loopback].isMuted = true;
    EXPECT_TRUE(bus.loopback.isMuted);
    EXPECT_FALSE(bus.input.isMuted || bus.output.isMuted || bus.process.isMuted);
    EXPECT_NE(bus, EngineState{});
    EXPECT_EQ(EngineState{}.phase, EnginePhase::stopped());
}

TEST(Configuration, StartsEmpty) {
    const Configuration configuration;
    EXPECT_EQ(configuration.input, BusMode::none);
    EXPECT_EQ(configuration.output, BusMode::none);
    EXPECT_FALSE(configuration.session.preferredSampleRate || configuration.session.preferredBufferDuration);
    EXPECT_FALSE(configuration.session.isAggregateDeviceEnabled);
    EXPECT_TRUE(configuration.graph.buses.empty() && configuration.graph.sources.empty());
}
