/*
 * Pins down the JSON that launch configurations encode to and the constants of the standard
 * character behind it. A scene configuration is encoded on its own first, then nested in a
 * MetaLaunchConfig beside the animation settings that a Character generates. The order and
 * spelling of the output are tested by comparing strings; where just the content matters, the text
 * is parsed first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"
#include "SDK/LaunchConfiguration.h"

namespace lumora::sdk {
namespace {

using nlohmann::json;

TEST(DefaultLaunchConfigTest, WritesItsMembersInOrderAndOptionalOnesOnlyWhenPresent) {
    struct Case {
        const char* name;
        DefaultLaunchConfig config;
        const char* expected;
    };
    // The cloth and hair ids are plain fields set after construction, so this configuration can't
    // be written inline in the table below.
    DefaultLaunchConfig dressed(5, 1, BackgroundsConfig::outfit("bg/7"));
    dressed.clothId = "c1";
    dressed.hairId = "h2";
    const Case cases[] = {
        {"camera and alpha only", DefaultLaunchConfig(4, 0.5f, std::nullopt), R"({"cameraIndex":4,"backgroundAlpha":0.5})"},
        {"scene background", DefaultLaunchConfig(0, 1, BackgroundsConfig::sceneIndex(2)),
         R"({"cameraIndex":0,"backgroundAlpha":1.0,"backgroundsConfig":{"backgroundType":0,"backgroundIndex":2}})"},
        {"outfit background with cloth and hair", dressed,
         R"({"cameraIndex":5,"backgroundAlpha":1.0,"clothId":"c1","hairId":"h2",)"
         R"("backgroundsConfig":{"backgroundType":1,"backgroundId":"bg\/7"}})"},
    };
    // The comparison is on raw text, so a reordered member, 1 in place of 1.0 or an unescaped
    // slash in bg\/7 would each fail.
    for (const auto& c : cases) EXPECT_EQ(c.config.encoded(), c.expected) << c.name;
}

TEST(DefaultLaunchConfigTest, ANonFiniteAlphaCannotBeEncoded) {
    // JSON has no literal for NaN, so the encoder throws instead of writing text that a parser
    // would refuse.
    EXPECT_THROW(DefaultLaunchConfig(0, std::nanf(""), std::nullopt).encoded(), platform::JSONEncodingError);
}

TEST(MetaLaunchConfigTest, TheStandardCharacterWithASceneConfiguration) {
    const MetaLaunchConfig config(Character::standard.generationSettings(),
                                  std::make_shared<DefaultLaunchConfig>(0, 1, BackgroundsConfig::sceneIndex(2)));
    EXPECT_EQ(config.encoded(),
              R"({"animationConfig":{"denoiseStepsBody":4,"denoiseStepsFace":4,"animationStyle":7,"faceAnimationStyle":23},)"
              R"("characterSceneConfig":{"cameraIndex":0,"backgroundAlpha":1.0,)"
              R"("backgroundsConfig":{"backgroundType":0,"backgroundIndex":2}}})");
}

TEST(MetaLaunchConfigTest, WithoutASceneConfigurationOnlyTheAnimationIsWritten) {
    const json encoded = json::parse(MetaLaunchConfig(Character::standard.generationSettings(), nullptr).encoded());
    // The count shows that a null scene configuration leaves its key out altogether, rather than
    // writing it as null.
    ASSERT_EQ(encoded.size(), 1u);
    EXPECT_TRUE(encoded.contains("animationConfig"));
}

TEST(MetaLaunchConfigTest, ATwoEntryBodyMixTravelsInPlaceOfTheStyle) {
    Character character{Appearance::custom("42"), Character::standard.config};
    // 0.75 and 0.25 are exact in binary, so the float weights equal the parsed doubles without a
    // tolerance.
    character.config.bodyAnimation.mix = {{1, 0.75f}, {9, 0.25f}};
    const json encoded = json::parse(MetaLaunchConfig(character.generationSettings(), nullptr).encoded());
    EXPECT_EQ(encoded["animationConfig"]["animationStyle"],
              json::parse(R"([{"style":1,"weight":0.75},{"style":9,"weight":0.25}])"));
    EXPECT_EQ(encoded["animationConfig"]["faceAnimationStyle"], 23);
}

TEST(CharacterTest, SceneIdentifiersAndTheStandardCharacter) {
    EXPECT_EQ(Character::standard.appearance.sceneId(), "9");
    EXPECT_EQ(Appearance::custom("abc").sceneId(), "abc");
    EXPECT_EQ(Character::standard.config.bodyAnimation.style, 7);
    EXPECT_EQ(Character::standard.config.faceAnimation.style, 23);
    EXPECT_EQ(std::string(CharacterConfigVersion), "3.1.5");
}

}  // namespace
}  // namespace lumora::sdk
