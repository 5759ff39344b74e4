// The follower runs on the audio path: after its first call it never allocates.

#include <gtest/gtest.h>

#include <vector>

#include "AudioEngineCore/testing/AllocationCounter.h"
#include "GlowEffect/GlowIntensity.h"

using lumora::audioenginecore::testing::allocationsDuring;

TEST(GlowAllocationTest, ProcessDoesNotAllocateAfterTheFirstCall) {
    lumora::gloweffect::GlowIntensity glow({0.05F, 0.3F});
    const std::vector<float> buffer(480, 0.2F);
    glow.process(buffer.data(), buffer.size(), 48000);
    EXPECT_EQ(allocationsDuring([&] {
                  for (int i = 0; i < 100; ++i) glow.process(buffer.data(), buffer.size(), 48000);
              }),
              0);
}
