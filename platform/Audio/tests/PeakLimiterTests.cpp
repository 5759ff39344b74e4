#include "Audio/PeakLimiter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

using namespace lumora::platform::audio;

namespace {

// Two channels of samples, limited in place as one block.
struct Stereo {
    std::vector<float> left, right;
    void limit(PeakLimiter& limiter) {
        AudioBuffer buffers[2] = {{1, static_cast<std::uint32_t>(left.size() * 4), left.data()},
                                  {1, static_cast<std::uint32_t>(right.size() * 4), right.data()}};
        BufferList list{2, buffers};
        limiter.process(list, 2, static_cast<std::uint32_t>(left.size()));
    }
};

TEST(PeakLimiter, KeepsEveryFrameWithinFullScaleAndBothChannelsInProportion) {
    const struct {
        const char* what;
        float left, right;
    } cases[] = {
        {"a loud left", 1.5F, 0.75F},
        {"a loud right", -0.6F, -1.2F},
        {"16-bit full scale", -32768.0F / 32767.0F, 1.0F},
        {"a wild value", 1e30F, 1.0F},
    };
    for (const auto& c : cases) {
        PeakLimiter limiter;
        limiter.prepare(48000);
        Stereo block{std::vector<float>(480, c.left), std::vector<float>(480, c.right)};
        block.limit(limiter);
        for (std::size_t i = 0; i < block.left.size(); ++i) {
            ASSERT_LE(std::abs(block.left[i]), 1.0F) << c.what << " at " << i;
            ASSERT_LE(std::abs(block.right[i]), 1.0F) << c.what << " at " << i;
        }
        // The loudest channel reaches full scale; the other keeps its share of it.
        const float loud = std::max(std::abs(block.left[0]), std::abs(block.right[0]));
        EXPECT_FLOAT_EQ(loud, 1.0F) << c.what;
        EXPECT_NEAR(block.left[0] / block.right[0], c.left / c.right, 1e-3 * std::abs(c.left / c.right)) << c.what;
    }
}

TEST(PeakLimiter, PassesWhatIsWithinFullScaleUntouchedAndRecoversAfterAPeak) {
    PeakLimiter limiter;
    limiter.prepare(48000);
    Stereo quiet{std::vector<float>(64, 0.5F), std::vector<float>(64, -1.0F)};
    quiet.limit(limiter);
    EXPECT_EQ(quiet.left, std::vector<float>(64, 0.5F));
    EXPECT_EQ(quiet.right, std::vector<float>(64, -1.0F));

    // One frame at twice full scale halves the gain at once ...
    Stereo peak{{2.0F, 0.5F}, {0.0F, 0.5F}};
    peak.limit(limiter);
    EXPECT_FLOAT_EQ(peak.left[0], 1.0F);
    EXPECT_LT(peak.left[1], 0.26F);
    // ... which climbs back over the next tenths of a second, not at once, and then
    // what follows plays exactly as it came.
    Stereo after{std::vector<float>(48000, 0.5F), std::vector<float>(48000, 0.5F)};
    after.limit(limiter);
    EXPECT_LT(after.left[480], 0.5F * 0.99F);
    EXPECT_EQ(after.left.back(), 0.5F);
    EXPECT_EQ(limiter.gain(), 1.0);
}

}  // namespace
