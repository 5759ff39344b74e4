/*
 * Turns a stored character into the description handed to the renderer. The asset id picks the
 * appearance, one helper narrows both the body and the face style, and the step counts and mixes
 * come from the animation settings.
 */
#include <limits>

#include "CoreBase/AnimationCharacter.h"
#include "FernhollowLogger/Logger.h"
#include "FernhollowLogger/UntrustedText.h"
#include "SDK/LaunchConfiguration.h"

namespace lumora::core {
namespace animationcharactersession {
namespace {

// Built on first use, so it does not depend on the order in which static objects of different
// files are set up.
const fernhollowlogger::Logger& logger() {
    static const fernhollowlogger::Logger instance("AnimationCharacter");
    return instance;
}

// The renderer takes 32-bit styles; anything wider would wrap to some other
// style, so it falls back to the first one instead.
std::int32_t rendererStyle(std::int64_t style, const char* which, const std::string& assetId) {
    // Compared while still 64 bits wide, with both ends included: 2147483647 passes, 2147483648
    // becomes 0.
    if (style >= std::numeric_limits<std::int32_t>::min() && style <= std::numeric_limits<std::int32_t>::max()) {
        return static_cast<std::int32_t>(style);
    }
    // The lambda captures by reference, so it must run before this function returns.
    logger().warning([&] {
        return std::string(which) + " style out of range asset=" + fernhollowlogger::untrusted(assetId) + " style=" + std::to_string(style) +
               ", using style 0";
    });
    return 0;
}

}  // namespace
}  // namespace animationcharactersession

sdk::Character AnimationCharacter::sessionCharacter() const {
    sdk::Character character;
    character.appearance = sdk::Appearance::custom(assetId);
    // An absent mix becomes an empty list, so the renderer cannot tell it from a mix that was
    // present but empty.
    character.config.bodyAnimation = {
        animationcharactersession::rendererStyle(animation.animationStyle, "body", assetId),
        animation.animationStyleMix.value_or(std::vector<renderingcontracts::StyleWeight>{})};
    character.config.faceAnimation = {
        animationcharactersession::rendererStyle(animation.faceAnimationStyle, "face", assetId),
        animation.faceAnimationStyleMix.value_or(std::vector<renderingcontracts::StyleWeight>{})};
    character.config.denoiseStepsBody = animation.bodyDenoiseSteps;
    character.config.denoiseStepsFace = animation.faceDenoiseSteps;
    return character;
}

}  // namespace lumora::core
