#pragma once

// What reaches the loudspeaker: the samples of an audio engine's output bus,
// as a tap delivers them (float32 mono), counted by level. Its counts are
// read from the test's thread while the engine's thread adds to them.

#include <cmath>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <vector>

#include "AudioEngineCore/Tap.h"

namespace lumora::testsupport {

struct Loudspeaker {
    std::mutex mutex;
    std::size_t samplesAt = 0;  // samples near `level`
    std::size_t loud = 0;       // samples above `threshold` in magnitude
    float level = 0;
    float threshold = 1;
    audioenginecore::Tap::Deliver deliver() {
        return [this](const platform::audio::PCMBuffer& buffer, const platform::audio::AudioTime&) {
            const auto bytes = buffer.interleavedData();
            std::vector<float> samples(bytes.size() / 4);
            std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
            std::lock_guard lock(mutex);
            for (float s : samples) {
                samplesAt += std::abs(s - level) < 1e-3F;
                loud += std::abs(s) > threshold;
            }
        };
    }
    std::size_t heard() {
        std::lock_guard lock(mutex);
        return samplesAt;
    }
    std::size_t heardLoud() {
        std::lock_guard lock(mutex);
        return loud;
    }
};

}  // namespace lumora::testsupport
