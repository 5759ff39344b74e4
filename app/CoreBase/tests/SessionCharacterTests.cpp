/*
 * Checks how an animation character is turned into the renderer's description. A helper builds a
 * character with a fixed asset around the configuration under test. One test passes values through
 * unchanged, including both ends of the 32-bit style range; the other goes outside that range and
 * also reads the captured log.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "CoreBase/AnimationCharacter.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "SDK/LaunchConfiguration.h"

namespace lumora::core {
namespace {

using renderingcontracts::StyleWeight;

AnimationCharacter character(AnimationConfig animation) {
    AnimationCharacter value;
    value.id = "c1";
    value.assetId = "fox";
    value.animation = std::move(animation);
    return value;
}

TEST(SessionCharacterTests, DescribesTheCharacterForTheRenderer) {
    AnimationConfig config;
    config.bodyDenoiseSteps = 0;
    config.faceDenoiseSteps = 97;
    config.animationStyle = std::numeric_limits<std::int32_t>::max();
    config.faceAnimationStyle = std::numeric_limits<std::int32_t>::min();
    // The weights 0.25 and 0.75 are exact in binary, so the mix can be compared with plain
    // equality below.
    config.faceAnimationStyleMix = std::vector<StyleWeight>{{3, 0.25f}, {9, 0.75f}};

    const sdk::Character result = character(config).sessionCharacter();
    EXPECT_EQ(result.appearance, sdk::Appearance::custom("fox"));
    EXPECT_EQ(result.config.bodyAnimation.style, std::numeric_limits<std::int32_t>::max());
    EXPECT_TRUE(result.config.bodyAnimation.mix.empty());  // no mix: an empty one
    EXPECT_EQ(result.config.faceAnimation.style, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(result.config.faceAnimation.mix, (std::vector<StyleWeight>{{3, 0.25f}, {9, 0.75f}}));
    EXPECT_EQ(result.config.denoiseStepsBody, 0);
    EXPECT_EQ(result.config.denoiseStepsFace, 97);
}

TEST(SessionCharacterTests, AStyleOutside32BitsIsLoggedAndBecomesStyleZero) {
    // Must exist before the conversion runs, so that the warnings it logs are captured.
    fernhollowlogger::testing::ScopedCapturingLog log;
    AnimationConfig config;
    config.animationStyle = std::int64_t{1} << 32;  // would wrap to 0 by accident; -1 below would wrap to 2^32-1
    // This is -2147483649, one below the smallest 32-bit value.
    config.faceAnimationStyle = -(std::int64_t{1} << 31) - 1;
    const sdk::Character result = character(config).sessionCharacter();
    EXPECT_EQ(result.config.bodyAnimation.style, 0);
    EXPECT_EQ(result.config.faceAnimation.style, 0);
    const auto lines = log->take("AnimationCharacter", fernhollowlogger::LogLevel::warning);
    // Stops the test here if the count is wrong, since the lines below index into the list. The
    // logged values also matter because 4294967296 cut to 32 bits is 0 too, so the style check
    // alone could not tell a range check from truncation.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "body style out of range asset=fox style=4294967296, using style 0");
    EXPECT_EQ(lines[1], "face style out of range asset=fox style=-2147483649, using style 0");
}

}  // namespace
}  // namespace lumora::core
