/*
 * Moves samples between raw bytes, PCM buffers and buffer lists, checking format and size before
 * touching memory. Unsuitable input gives null or none, while a frame count that does not fit 32
 * bits aborts the process. The view overload of pcmBuffer allocates a buffer and leaves the
 * copying to copyFloatSamples, which allocates nothing and can also be called directly on existing
 * lists.
 */
#include "AudioUtils/PCMBufferUtilities.h"

#include <algorithm>
#include <cstring>

#include "AudioUtils/Precondition.h"

namespace lumora::audioutils {

using platform::audio::AudioFormat;
using platform::audio::BufferList;
using platform::audio::PCMBuffer;

std::shared_ptr<PCMBuffer> pcmBuffer(std::span<const std::byte> bytes, const AudioFormat& format) {
    const auto& d = format.streamDescription();
    if (d.formatID != platform::audio::kFormatLinearPCM || d.bitsPerChannel < 8 || d.channelsPerFrame < 1) return nullptr;
    // One frame across all channels, whatever the layout: 16-bit stereo gives 2 * 2 = 4 bytes.
    const std::size_t bytesPerFrame = static_cast<std::size_t>(d.channelsPerFrame) * (d.bitsPerChannel / 8);
    if (bytes.size() < bytesPerFrame) return nullptr;
    // Rounds down, so a trailing partial frame adds no frame: 10 bytes at 4 per frame make 2
    // frames.
    const std::size_t frames = bytes.size() / bytesPerFrame;
    LUMORA_AUDIO_PRECONDITION(frames <= 0xFFFF'FFFFULL, "frame count above 2^32 - 1");
    auto buffer = PCMBuffer::make(format, static_cast<std::uint32_t>(frames));
    if (!buffer) return nullptr;
    buffer->setFrameLength(static_cast<std::uint32_t>(frames));
    auto* list = buffer->mutableBufferList();
    std::size_t offset = 0;
    // The input is consumed in sequence, each buffer taking up to its dataByteSize. Interleaved
    // data thus fills a single buffer, and separate channels must follow one another in the input.
    for (std::uint32_t i = 0; i < list->numberBuffers && offset < bytes.size(); ++i) {
        auto& target = (*list)[i];
        if (!target.data) continue;
        const std::size_t n = std::min<std::size_t>(target.dataByteSize, bytes.size() - offset);
        std::memcpy(target.data, bytes.data() + offset, n);
        offset += n;
    }
    return buffer;
}

std::optional<std::vector<std::byte>> channelData(const PCMBuffer& buffer, int channel) {
    const auto& format = buffer.format();
    const auto& d = format.streamDescription();
    const std::uint32_t length = buffer.frameLength();
    // The range check on channel comes before the casts to unsigned below, where a negative value
    // would become a huge index.
    if (length == 0 || d.bitsPerChannel < 8 || channel < 0 || channel >= static_cast<int>(format.channelCount()))
        return std::nullopt;
    const std::size_t sample = d.bitsPerChannel / 8;
    const auto* list = buffer.bufferList();
    const std::size_t capacity = static_cast<std::size_t>(buffer.frameCapacity()) * d.bytesPerFrame;
    // Interleaved mono skips this branch: its samples are already contiguous, so the plain copy at
    // the end serves it.
    if (format.isInterleaved() && format.channelCount() > 1) {
        if (list->numberBuffers < 1 || !(*list)[0].data) return std::nullopt;
        const std::size_t stride = format.channelCount() * sample;
        const auto* base = static_cast<const std::byte*>((*list)[0].data);
        // A length that does not fit the allocated memory yields none here, while the path for
        // contiguous samples shortens the result instead.
        if (static_cast<std::size_t>(length) * stride > capacity) return std::nullopt;
        std::vector<std::byte> out(static_cast<std::size_t>(length) * sample);
        // Picks one sample out of each frame: for channel 1 of 16-bit stereo the stride is 4, so
        // frame 3 is read from byte 3 * 4 + 1 * 2 = 14.
        for (std::size_t f = 0; f < length; ++f)
            std::memcpy(out.data() + f * sample, base + f * stride + static_cast<std::size_t>(channel) * sample, sample);
        return out;
    }
    const auto index = format.isInterleaved() ? 0U : static_cast<std::uint32_t>(channel);
    if (index >= list->numberBuffers || !(*list)[index].data) return std::nullopt;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length) * sample, capacity);
    const auto* base = static_cast<const std::byte*>((*list)[index].data);
    return std::vector<std::byte>(base, base + n);
}

std::shared_ptr<PCMBuffer> pcmBuffer(const SampleBufferView& view, const AudioFormat& format) {
    // A negative count aborts rather than returning null, as the cast to unsigned would otherwise
    // turn it into an enormous allocation. Zero is legal and gives null below.
    LUMORA_AUDIO_PRECONDITION(view.frameCount >= 0 && static_cast<std::uint64_t>(view.frameCount) <= 0xFFFF'FFFFULL,
                              "frame count outside 0...2^32 - 1");
    if (view.frameCount == 0 || !view.list || format.commonFormat() != platform::audio::CommonFormat::float32)
        return nullptr;
    auto buffer = PCMBuffer::make(format, static_cast<std::uint32_t>(view.frameCount));
    if (!buffer) return nullptr;
    buffer->setFrameLength(static_cast<std::uint32_t>(view.frameCount));
    copyFloatSamples(*buffer->mutableBufferList(), view.frameCount, *view.list);
    return buffer;
}

void copyFloatSamples(BufferList& destination, int frames, const BufferList& source) noexcept {
    // Also keeps a negative count from becoming a huge size_t in the limit.
    if (frames < 1) return;
    for (std::uint32_t i = 0; i < destination.numberBuffers; ++i) {
        auto& target = destination[i];
        if (!target.data || target.dataByteSize < 4) continue;
        // Counted in floats and bounded by the target's own size, so a frame count that is too
        // large cannot write past it.
        const std::size_t limit = std::min<std::size_t>(target.dataByteSize / 4, static_cast<std::size_t>(frames));
        auto* out = static_cast<float*>(target.data);
        std::size_t n = 0;
        if (i < source.numberBuffers && source[i].data) {
            // With room for 8 floats, 6 frames and a source of 4, n is 4 and limit 6: four are
            // copied, two zeroed and the last two left alone. A missing source buffer leaves n at
            // 0, which silences the whole range.
            n = std::min<std::size_t>(source[i].dataByteSize / 4, limit);
            // Source and target may be the same memory, where no copy is needed, or may overlap,
            // which memmove allows and memcpy does not.
            if (source[i].data != target.data) std::memmove(out, source[i].data, n * sizeof(float));
        }
        std::fill(out + n, out + limit, 0.0F);
    }
}

bool isUsable(const AudioFormat& format) noexcept { return format.sampleRate() > 0 && format.channelCount() >= 1; }

}  // namespace lumora::audioutils
