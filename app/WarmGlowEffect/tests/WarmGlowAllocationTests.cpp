// The meter runs on the audio path: after its first call it never allocates.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "AudioEngineCore/testing/AllocationCounter.h"
#include "WarmGlowEffect/WarmGlowIntensity.h"

using lumora::audioenginecore::testing::allocationsDuring;

TEST(WarmGlowAllocationTest, ProcessDoesNotAllocateAfterTheFirstCall) {
    lumora::warmgloweffect::WarmGlowIntensity meter({0.6F, 0.5F, 0.18F, 16000});
    std::vector<float> buffer(160);
    for (std::size_t n = 0; n < buffer.size(); ++n) buffer[n] = 0.3F * std::sin(0.2F * static_cast<float>(n));
    meter.process(buffer.data(), buffer.size(), 16000);
    EXPECT_EQ(allocationsDuring([&] {
                  for (int i = 0; i < 100; ++i) meter.process(buffer.data(), buffer.size(), 16000);
                  meter.process(buffer.data(), buffer.size(), 48000);  // retuning reuses its lists
                  meter.process(buffer.data(), 37, 44100);
              }),
              0);
}
