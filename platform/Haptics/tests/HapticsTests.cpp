/*
 * Checks that the system engine refuses to start or play, and that the in-memory engine refuses a
 * pattern before its start and records one after it.
 */
#include <gtest/gtest.h>

#include "ConcurrencyKit/TaskHandle.h"
#include "Haptics/Haptics.h"

namespace lumora::platform {
namespace {

namespace ck = lumora::concurrencykit;

TEST(HapticsTest, TheSystemEngineIsUnsupportedAndRefusesToPlay) {
    const auto engine = systemHapticsEngine();
    EXPECT_FALSE(engine->supportsHaptics());
    EXPECT_THROW(ck::runBlocking(engine->start()), HapticsError);
    EXPECT_THROW(engine->play({}), HapticsError);
}

TEST(HapticsTest, TheInMemoryEngineRecordsPatternsWhileRunning) {
    InMemoryHapticsEngine engine;
    const HapticPattern pattern{{{0, 0.9f, 0.4f}, {0.15, 0.6f, 0.2f}}};
    EXPECT_THROW(engine.play(pattern), HapticsError);  // not started
    ck::runBlocking(engine.start());
    engine.play(pattern);
    ck::runBlocking(engine.stop());
    // The pattern refused before the start is absent: one entry, not two.
    EXPECT_EQ(engine.played(), std::vector<HapticPattern>{pattern});
    EXPECT_EQ(engine.starts(), 1);
    EXPECT_EQ(engine.stops(), 1);

    engine.failNextStart("engine busy");
    EXPECT_THROW(ck::runBlocking(engine.start()), HapticsError);
    // Still 1 from the first start, because a failed one is not counted.
    EXPECT_EQ(engine.starts(), 1);
}

}  // namespace
}  // namespace lumora::platform
