#pragma once

// Hands system-audio samples, the activity context and the feature switch to
// an optional in-process component that exports three C entry points. The
// entry points are looked up by name once, when the bridge is made; while one
// is missing (as in every shipped build) calls through it do nothing.

#include <cstdint>
#include <span>

extern "C" {
using LumoraActivityPushAudioFn = void (*)(const float* samples, std::int32_t count, std::int32_t sampleRate);
using LumoraActivitySetContextFn = void (*)(bool playing, bool live);
using LumoraActivitySetFeatureEnabledFn = void (*)(bool enabled);
}

namespace lumora::core {

class ActivityAudioNativeBridge {
public:
    // Looks up "LumoraActivityPushAudio", "LumoraActivitySetContext" and
    // "LumoraActivitySetFeatureEnabled" in every image loaded in the process.
    ActivityAudioNativeBridge() noexcept;

    // Forwards one buffer when the entry point exists and the buffer is not
    // empty. The samples are only borrowed for the call. A buffer longer than a
    // 32-bit count can express goes out in consecutive pieces.
    void pushAudio(std::span<const float> samples, std::int32_t sampleRate) const;
    // Do nothing while the entry point is missing.
    void setContext(bool playing, bool live) const;
    void setFeatureEnabled(bool enabled) const;

    const LumoraActivityPushAudioFn pushFn;
    const LumoraActivitySetContextFn setContextFn;
    const LumoraActivitySetFeatureEnabledFn setFeatureEnabledFn;
};

}  // namespace lumora::core
