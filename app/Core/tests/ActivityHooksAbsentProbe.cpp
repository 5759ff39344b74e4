// Exits 0 when a bridge made in a process without any activity entry point
// finds none of them and every call through it returns quietly.

#include <vector>

#include "Core/Activity/ActivityAudioNativeBridge.h"

int main() {
    const lumora::core::ActivityAudioNativeBridge bridge;
    if (bridge.pushFn != nullptr || bridge.setContextFn != nullptr || bridge.setFeatureEnabledFn != nullptr) return 1;
    const std::vector<float> samples{0.25f, -0.5f};
    bridge.pushAudio(samples, 48000);
    bridge.setContext(true, false);
    bridge.setFeatureEnabled(true);
    return 0;
}
