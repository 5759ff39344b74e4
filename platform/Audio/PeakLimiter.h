#pragma once

// Keeps mixed output within full scale. Resampling rings past a near-full-scale
// peak, 16-bit speech decodes to just below -1, and sources add up; a device
// converting past ±1 clips hard. Where a frame would pass full scale the gain
// drops at once to what brings that frame to it, for every channel alike, and
// then recovers towards 1 over about 50 ms. A block that never needs it passes
// bit for bit. Real time: no lock, no allocation; one render thread at a time.

#include <cstdint>

#include "Audio/AudioTypes.h"

namespace lumora::platform::audio {

class PeakLimiter {
public:
    // The rate the recovery is timed at; the gain starts at 1.
    void prepare(double sampleRate) noexcept;
    // Limits the first `channels` float buffers of `list` over `frames` frames, in place.
    void process(BufferList& list, std::uint32_t channels, std::uint32_t frames) noexcept;
    double gain() const noexcept { return gain_; }

private:
    // Doubles: a float gain a few units of its last place below 1 stalls there.
    double gain_ = 1.0;
    double recovery_ = 1.0;  // the share of the way back to 1 made each frame
};

}  // namespace lumora::platform::audio
