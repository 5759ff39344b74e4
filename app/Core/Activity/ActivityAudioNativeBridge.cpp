/*
 * Resolves three C functions by name at construction and forwards calls to those that were found.
 * Each pointer is tested on its own, so one missing function does not silence the other two.
 */
#include "Core/Activity/ActivityAudioNativeBridge.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstddef>
#include <limits>

namespace lumora::core {
namespace {

template <class Fn>
Fn lookUp(const char* name) noexcept {
    // dlsym returns null for a name it cannot find, which the callers test. The cast checks
    // nothing, so Fn must match the exported signature.
    return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

}  // namespace

ActivityAudioNativeBridge::ActivityAudioNativeBridge() noexcept
    : pushFn(lookUp<LumoraActivityPushAudioFn>("LumoraActivityPushAudio")),
      setContextFn(lookUp<LumoraActivitySetContextFn>("LumoraActivitySetContext")),
      setFeatureEnabledFn(lookUp<LumoraActivitySetFeatureEnabledFn>("LumoraActivitySetFeatureEnabled")) {}

void ActivityAudioNativeBridge::pushAudio(std::span<const float> samples, std::int32_t sampleRate) const {
    if (pushFn == nullptr) return;
    constexpr std::size_t maxCount = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    while (!samples.empty()) {
        // For 2147483650 samples the first piece holds 2147483647 and the second 3.
        const std::size_t count = std::min(samples.size(), maxCount);
        pushFn(samples.data(), static_cast<std::int32_t>(count), sampleRate);
        samples = samples.subspan(count);
    }
}

void ActivityAudioNativeBridge::setContext(bool playing, bool live) const {
    if (setContextFn != nullptr) setContextFn(playing, live);
}

void ActivityAudioNativeBridge::setFeatureEnabled(bool enabled) const {
    if (setFeatureEnabledFn != nullptr) setFeatureEnabledFn(enabled);
}

}  // namespace lumora::core
