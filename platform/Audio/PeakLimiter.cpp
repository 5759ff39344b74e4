#include "Audio/PeakLimiter.h"

#include <algorithm>
#include <cmath>

namespace lumora::platform::audio {

namespace {

constexpr double kRecoverySeconds = 0.05;
// Closer to 1 than this the gain is 1: a float recovery never quite arrives.
constexpr double kUnity = 1.0 - 1e-6;

}  // namespace

void PeakLimiter::prepare(double sampleRate) noexcept {
    gain_ = 1.0;
    recovery_ = sampleRate > 0 ? 1.0 - std::exp(-1.0 / (kRecoverySeconds * sampleRate)) : 1.0;
}

void PeakLimiter::process(BufferList& list, std::uint32_t channels, std::uint32_t frames) noexcept {
    channels = std::min(channels, list.numberBuffers);
    for (std::uint32_t c = 0; c < channels; ++c)
        if (list[c].data == nullptr || list[c].dataByteSize < frames * sizeof(float)) return;
    for (std::uint32_t f = 0; f < frames; ++f) {
        float peak = 0;
        for (std::uint32_t c = 0; c < channels; ++c) peak = std::max(peak, std::abs(static_cast<float*>(list[c].data)[f]));
        if (gain_ < 1.0) {
            gain_ += (1.0 - gain_) * recovery_;
            if (gain_ >= kUnity) gain_ = 1.0;
        }
        if (peak * gain_ > 1.0) gain_ = 1.0 / peak;
        if (gain_ == 1.0) continue;
        const auto gain = static_cast<float>(gain_);
        for (std::uint32_t c = 0; c < channels; ++c) {
            float& sample = static_cast<float*>(list[c].data)[f];
            // The rounded gain times the peak can come out a hair above 1.
            sample = std::clamp(sample * gain, -1.0F, 1.0F);
        }
    }
}

}  // namespace lumora::platform::audio
