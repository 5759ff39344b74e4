/*
 * Defines a recording LumoraActivityPushAudio inside the test process and checks how
 * ActivityAudioNativeBridge finds it and hands it sample buffers. Pushes land in the shared list
 * `pushed`, which the fixture empties before each of its tests and which the assertions read once
 * pushAudio has returned. Because this process exports an entry point, the case with none runs in
 * a separate probe program, judged by its exit code.
 */
#include "Core/Activity/ActivityAudioNativeBridge.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

struct PushedBuffer {
    // Borrowed from the caller and kept for address checks; the split test compares it after the
    // memory has been unmapped.
    const float* samples;
    std::int32_t count;
    std::int32_t sampleRate;
    std::vector<float> copy;
};

std::vector<PushedBuffer> pushed;

}  // namespace

// The one entry point this test executable exports (see activity-hooks.dynamic-list).
extern "C" void LumoraActivityPushAudio(const float* samples, std::int32_t count, std::int32_t sampleRate) {
    PushedBuffer buffer{samples, count, sampleRate, {}};
    // A buffer larger than a test would allocate is only recorded, never read.
    if (count <= 1024) buffer.copy.assign(samples, samples + count);
    pushed.push_back(std::move(buffer));
}

namespace lumora::core {
namespace {

class ActivityAudioNativeBridgeTest : public ::testing::Test {
protected:
    void SetUp() override { pushed.clear(); }
};

TEST_F(ActivityAudioNativeBridgeTest, FindsOnlyTheExportedEntryPoint) {
    const ActivityAudioNativeBridge bridge;
    EXPECT_EQ(bridge.pushFn, &LumoraActivityPushAudio);
    EXPECT_EQ(bridge.setContextFn, nullptr);
    EXPECT_EQ(bridge.setFeatureEnabledFn, nullptr);
    // The missing ones are skipped without effect.
    bridge.setContext(true, true);
    bridge.setFeatureEnabled(false);
}

TEST_F(ActivityAudioNativeBridgeTest, PushesTheBufferWithCountAndRate) {
    const ActivityAudioNativeBridge bridge;
    const std::vector<float> samples{0.5f, -0.25f, 1.0f};
    bridge.pushAudio(samples, 44100);
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].samples, samples.data());
    EXPECT_EQ(pushed[0].count, 3);
    EXPECT_EQ(pushed[0].sampleRate, 44100);
    EXPECT_EQ(pushed[0].copy, samples);
}

TEST_F(ActivityAudioNativeBridgeTest, NeverForwardsAnEmptyBuffer) {
    const ActivityAudioNativeBridge bridge;
    bridge.pushAudio({}, 48000);
    EXPECT_TRUE(pushed.empty());
}

TEST_F(ActivityAudioNativeBridgeTest, SplitsABufferLongerThanA32BitCount) {
    // Address space only: the pages are never touched, so nothing is committed.
    constexpr std::size_t maxCount = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    // Five samples past the limit force a second push: 2147483647 + 5 must arrive as 2147483647
    // and then 5, starting where the first chunk ends.
    constexpr std::size_t total = maxCount + 5;
    void* region = mmap(nullptr, total * sizeof(float), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (region == MAP_FAILED) GTEST_SKIP() << "cannot reserve the address space";
    const std::span<const float> samples(static_cast<const float*>(region), total);

    ActivityAudioNativeBridge().pushAudio(samples, 16000);

    // Unmapped before the assertions, since a failing ASSERT_EQ returns at once and would leave
    // the region mapped.
    munmap(region, total * sizeof(float));
    ASSERT_EQ(pushed.size(), 2u);
    EXPECT_EQ(pushed[0].samples, samples.data());
    EXPECT_EQ(pushed[0].count, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(pushed[1].samples, samples.data() + maxCount);
    EXPECT_EQ(pushed[1].count, 5);
    EXPECT_EQ(pushed[1].sampleRate, 16000);
}

TEST(ActivityAudioNativeBridgeAbsentTest, AProcessWithoutEntryPointsFindsNoneAndCallsDoNothing) {
    // The single quotes keep a path with spaces together as one shell word.
    const int status = std::system((std::string("'") + LUMORA_ACTIVITY_HOOKS_ABSENT_PROBE + "'").c_str());
    ASSERT_NE(status, -1);
    // A child killed by a signal has no exit code, so this must hold before WEXITSTATUS means
    // anything.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace lumora::core
