#pragma once

// Conversions between PCM buffers, byte buffers and buffer lists, and the
// float copy the capture chain runs on its real-time thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "Audio/AudioTypes.h"
#include "AudioUtils/SampleBufferView.h"

namespace lumora::audioutils {

// A new buffer holding the bytes (channel after channel when non-interleaved), or null.
std::shared_ptr<platform::audio::PCMBuffer> pcmBuffer(std::span<const std::byte> bytes,
                                                      const platform::audio::AudioFormat& format);
// The bytes of one channel, or none.
std::optional<std::vector<std::byte>> channelData(const platform::audio::PCMBuffer& buffer, int channel);
// A new float buffer with the view's samples, or null for an empty view.
std::shared_ptr<platform::audio::PCMBuffer> pcmBuffer(const SampleBufferView& view,
                                                      const platform::audio::AudioFormat& format);
// Copies float samples between lists of the same shape, zero-filling what the source lacks. Real-time safe.
void copyFloatSamples(platform::audio::BufferList& destination, int frames,
                      const platform::audio::BufferList& source) noexcept;

bool isUsable(const platform::audio::AudioFormat& format) noexcept;

template <class T>
constexpr platform::audio::CommonFormat commonFormatOf() {
    if constexpr (std::is_same_v<T, float>) return platform::audio::CommonFormat::float32;
    else if constexpr (std::is_same_v<T, std::int16_t>) return platform::audio::CommonFormat::int16;
    else if constexpr (std::is_same_v<T, std::int32_t>) return platform::audio::CommonFormat::int32;
    else return platform::audio::CommonFormat::other;
}

// Calls `body` with one channel's samples as `T`, or returns none without calling it.
template <class T, class F>
auto withChannel(const platform::audio::PCMBuffer& buffer, int channel, F&& body)
    -> std::optional<decltype(body(std::span<const T>{}))> {
    constexpr auto common = commonFormatOf<T>();
    static_assert(common != platform::audio::CommonFormat::other, "float, int16 or int32 samples");
    const auto& format = buffer.format();
    if (format.commonFormat() != common || channel < 0 || channel >= static_cast<int>(format.channelCount()))
        return std::nullopt;
    if (format.isInterleaved() && format.channelCount() > 1) return std::nullopt;
    const auto* list = buffer.bufferList();
    const auto index = format.isInterleaved() ? 0U : static_cast<std::uint32_t>(channel);
    if (index >= list->numberBuffers || !(*list)[index].data) return std::nullopt;
    // The buffer's own memory, not its valid byte size, bounds the view with the length.
    const std::size_t capacity = static_cast<std::size_t>(buffer.frameCapacity()) * format.streamDescription().bytesPerFrame;
    const std::size_t count = std::min<std::size_t>(capacity / sizeof(T), buffer.frameLength());
    return body(std::span<const T>(static_cast<const T*>((*list)[index].data), count));
}

}  // namespace lumora::audioutils
