/*
 * Maps acceleration names to their settings and averages rollout times for the C interface's
 * records.
 */
#include "motionsynth/interface/Records.h"

#include <cstring>

namespace lum {

AccelerationConfig parseAccelerationConfig(const char* name) {
    if (name == nullptr || std::strcmp(name, "") == 0 || std::strcmp(name, "auto") == 0)
        return {AccelerationKind::Auto, {}};
    if (std::strcmp(name, "cpu") == 0) return {AccelerationKind::Cpu, {}};
    // Both spellings select the same kind, and neither is kept in the result.
    if (std::strcmp(name, "gpu") == 0 || std::strcmp(name, "dml") == 0) return {AccelerationKind::Gpu, {}};
    if (std::strcmp(name, "npu") == 0 || std::strcmp(name, "qnn") == 0) return {AccelerationKind::Npu, {}};
    return {AccelerationKind::Cpu, name};
}

float meanRolloutMs(const GenerationTiming& timing) {
    if (timing.rolloutCount < 1) return -1.0f;
    // Divided in double, then narrowed: 45 ms over 3 rollouts give 15.
    return static_cast<float>(timing.totalMs / timing.rolloutCount);
}

}  // namespace lum
