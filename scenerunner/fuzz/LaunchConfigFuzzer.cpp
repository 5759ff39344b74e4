// The renderer reads a launch configuration's animation settings from the
// host: any text ends in settings within their bounds, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "scenerunner/motion/MotionCore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumora::scenerunner::motion;
    const auto choice = choiceFromLaunchConfig(std::string_view(reinterpret_cast<const char*>(data), size));
    const bool bounded = choice.bodySteps >= 1 && choice.bodySteps <= 32 && choice.faceSteps >= 1 &&
                         choice.faceSteps <= 32 && choice.bodyStyle >= 0 && choice.faceStyle >= 0 &&
                         choice.bodyMixStyles.size() == choice.bodyMixWeights.size() &&
                         choice.faceMixStyles.size() == choice.faceMixWeights.size();
    if (!bounded) std::abort();
    return 0;
}
