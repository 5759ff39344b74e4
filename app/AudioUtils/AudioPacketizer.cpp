/*
 * Supplies the arithmetic behind packet stamping and level metering: the host clock's rate, block
 * levels, and the conversion of a sample offset into host ticks. The packetizer's processing
 * template calls stampAt for each packet it hands over in place and for the anchor of an
 * incomplete one.
 */
#include "AudioUtils/AudioPacketizer.h"

#include <algorithm>
#include <cmath>

#include "AudioUtils/Precondition.h"

namespace lumora::audioutils {

double AudioTimebase::hostTimeScale() noexcept {
    // The static is initialised once, even with concurrent first callers. A timebase of 125/3
    // gives 1e9 * 3 / 125 = 24,000,000 ticks per second.
    static const double scale = [] {
        const auto info = platform::audio::timebaseInfo();
        return 1'000'000'000.0 * info.denominator / info.numerator;
    }();
    return scale;
}

float AudioMetering::rms(const float* samples, int count) noexcept {
    LUMORA_AUDIO_PRECONDITION(samples || count == 0, "null samples with a count");
    if (count <= 0) return 0;
    double sum = 0;
    for (int i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return static_cast<float>(std::sqrt(sum / count));
}

float AudioMetering::peak(const float* samples, int count) noexcept {
    LUMORA_AUDIO_PRECONDITION(samples || count == 0, "null samples with a count");
    float best = 0;
    for (int i = 0; i < count; ++i) best = std::max(best, std::fabs(samples[i]));
    return best;
}

// A length below 1 becomes 1, since process advances by this length and would never finish with 0.
AudioPacketizer::AudioPacketizer(int frameLength, double sampleRate, double ticksPerSecond)
    : frameLength_(std::max(1, frameLength)),
      storage_(new float[static_cast<std::size_t>(std::max(1, frameLength))]),
      ticksPerSample_(ticksPerSecond / (sampleRate <= 1 ? 1.0 : sampleRate)) {}

platform::audio::AudioTimeStamp AudioPacketizer::stampAt(const platform::audio::AudioTimeStamp& time,
                                                         int offset) const noexcept {
    platform::audio::AudioTimeStamp stamp;
    if ((time.flags & platform::audio::kTimeStampHostTimeValid) == 0) return stamp;
    const double ticks = std::round(ticksPerSample_ * offset);
    // The upper bound is 2^64; converting a double outside the range of uint64_t is undefined.
    LUMORA_AUDIO_PRECONDITION(std::isfinite(ticks) && ticks >= 0 && ticks < 18446744073709551616.0,
                              "host-time offset out of range");
    stamp.hostTime = time.hostTime + static_cast<std::uint64_t>(ticks);
    stamp.flags = platform::audio::kTimeStampHostTimeValid;
    return stamp;
}

}  // namespace lumora::audioutils
