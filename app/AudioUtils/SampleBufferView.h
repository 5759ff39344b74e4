#pragma once

// The non-owning views in which blocks of samples travel through every
// real-time path: a buffer list with its frame count, time stamp and format,
// and a block of float samples with its rate. A view and what it points to
// are valid only during the call that receives it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "Audio/AudioTypes.h"

namespace lumora::audioutils {

struct SampleBufferView {
    platform::audio::BufferList* list = nullptr;
    int frameCount = 0;
    const platform::audio::AudioTimeStamp* time = nullptr;
    platform::audio::StreamDescription format;

    SampleBufferView(platform::audio::BufferList* list, int frameCount, const platform::audio::AudioTimeStamp* time,
                     platform::audio::StreamDescription format) noexcept
        : list(list), frameCount(frameCount), time(time), format(format) {}
    SampleBufferView(SampleBufferView&&) noexcept = default;
    SampleBufferView& operator=(SampleBufferView&&) noexcept = default;
    SampleBufferView(const SampleBufferView&) = delete;
    SampleBufferView& operator=(const SampleBufferView&) = delete;

    bool isInterleaved() const noexcept { return !format.isNonInterleaved(); }
    int channelCount() const noexcept {
        return isInterleaved() ? static_cast<int>(format.channelsPerFrame) : (list ? static_cast<int>(list->numberBuffers) : 0);
    }
    double sampleRate() const noexcept { return format.sampleRate; }
};

struct RawAudioBuffer {
    double sampleRate = 0;
    std::span<const float> samples;

    RawAudioBuffer(double sampleRate, std::span<const float> samples) noexcept : sampleRate(sampleRate), samples(samples) {}
    RawAudioBuffer(RawAudioBuffer&&) noexcept = default;
    RawAudioBuffer& operator=(RawAudioBuffer&&) noexcept = default;
    RawAudioBuffer(const RawAudioBuffer&) = delete;
    RawAudioBuffer& operator=(const RawAudioBuffer&) = delete;

    // The samples, kept beyond the call.
    std::vector<float> copySamples() const { return {samples.begin(), samples.end()}; }

    template <class F>
    static auto withSamples(const std::vector<float>& samples, double sampleRate, F&& body) {
        return body(RawAudioBuffer(sampleRate, std::span<const float>(samples)));
    }
    // The bytes read as 32-bit floats (count = bytes ÷ 4, rounded down).
    template <class F>
    static auto withSamples(std::span<const std::byte> bytes, double sampleRate, F&& body) {
        const std::size_t count = bytes.size() / sizeof(float);
        if (reinterpret_cast<std::uintptr_t>(bytes.data()) % alignof(float) == 0)
            return body(RawAudioBuffer(sampleRate, {reinterpret_cast<const float*>(bytes.data()), count}));
        std::vector<float> aligned(count);
        if (count) std::memcpy(aligned.data(), bytes.data(), count * sizeof(float));
        return body(RawAudioBuffer(sampleRate, std::span<const float>(aligned)));
    }
};

}  // namespace lumora::audioutils
