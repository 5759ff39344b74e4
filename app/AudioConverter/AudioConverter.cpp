/*
 * Turns blocks of one audio stream into another format through a platform converter that pulls its
 * input by callback. The constructor makes the converter, sizes the output memory for the largest
 * allowed block and runs one silent block through it. Each conversion then goes through
 * convertCore, which describes the caller's block to supplyInput and lets the converter write into
 * the shared output memory. That memory is overwritten by the next conversion, so one object must
 * not convert on two threads at once.
 */
#include "AudioConverter/AudioConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "AudioUtils/Precondition.h"

namespace lumora::audioconverter {

using namespace platform::audio;

AudioConverter::Failure::Failure(Kind kind, std::int32_t code)
    : std::runtime_error(kind == Kind::status ? fmt::format("status({})", code) : std::string("unsupportedFormat")),
      kind_(kind), code_(code) {}

MutableSampleBuffer::MutableSampleBuffer(StreamDescription format, int frameCapacity, std::size_t buffers)
    : format_(format), frameCapacity_(frameCapacity), memory_(new std::unique_ptr<std::byte[]>[buffers]), lists_(buffers) {}

// Interleaved audio gets one buffer with all channels, other audio one buffer per channel, each
// frameCapacity * bytesPerFrame long. Two separate channels of 4 bytes at 481 frames give two
// buffers of 1924 bytes. Zero channels, zero bytes per frame or a capacity below 1 give nullopt,
// which also catches the -1 from capacityFor.
std::optional<MutableSampleBuffer> MutableSampleBuffer::make(const StreamDescription& format, int frameCapacity) {
    const bool interleaved = !format.isNonInterleaved();
    const std::size_t buffers = interleaved ? 1 : format.channelsPerFrame;
    if (buffers == 0 || format.channelsPerFrame == 0 || format.bytesPerFrame == 0 || frameCapacity < 1)
        return std::nullopt;
    // Multiplied in 64 bits, so that a product too large for the 32-bit dataByteSize is caught by
    // the check and does not wrap.
    const std::uint64_t bytes = static_cast<std::uint64_t>(frameCapacity) * format.bytesPerFrame;
    LUMORA_AUDIO_PRECONDITION(bytes <= 0xFFFF'FFFFULL, "output buffer above 2^32 - 1 bytes");
    MutableSampleBuffer buffer(format, frameCapacity, buffers);
    for (std::size_t i = 0; i < buffers; ++i) {
        buffer.memory_[i].reset(new std::byte[bytes]);
        auto& entry = (*buffer.lists_.list())[i];
        entry.numberChannels = interleaved ? format.channelsPerFrame : 1;
        entry.dataByteSize = static_cast<std::uint32_t>(bytes);
        // Points into a heap block owned by memory_. Moving the MutableSampleBuffer moves the
        // ownership but not the block, so the address stays valid.
        entry.data = buffer.memory_[i].get();
    }
    return buffer;
}

namespace {

// State of one fill call. The list is borrowed from the caller and must outlive that call;
// consumed counts the frames already handed out.
struct InputDescriptor {
    const BufferList* list;
    std::uint32_t bufferCount;
    std::uint32_t bytesPerFrame;
    std::uint32_t frames;
    std::uint32_t consumed;
};

// Points the converter at the caller's input where it lies: nothing is copied.
OSStatus supplyInput(Converter&, std::uint32_t& frames, BufferList& data, void* context) {
    auto& input = *static_cast<InputDescriptor*>(context);
    if (data.numberBuffers < input.bufferCount || input.list->numberBuffers < input.bufferCount) {
        frames = 0;
        return kParamErr;
    }
    LUMORA_AUDIO_PRECONDITION(input.consumed <= input.frames, "consumed more input than given");
    // The converter may ask several times per block. With 480 frames given and 300 asked for each
    // time, it gets 300, then 180, then the exhausted status.
    const std::uint32_t n = std::min(input.frames - input.consumed, frames);
    if (n == 0) {
        // The distinct status says that this block is used up, not that something failed;
        // convertCore accepts it and keeps the frames produced so far.
        frames = 0;
        return kConverterInputExhausted;
    }
    for (std::uint32_t i = 0; i < input.bufferCount; ++i) {
        const auto& source = (*input.list)[i];
        if (!source.data) {
            frames = 0;
            return kParamErr;
        }
        // Widened before multiplying, so the byte offset is not computed in 32 bits.
        data[i].data = static_cast<std::byte*>(source.data) + static_cast<std::size_t>(input.consumed) * input.bytesPerFrame;
        data[i].dataByteSize = n * input.bytesPerFrame;
        data[i].numberChannels = source.numberChannels;
    }
    frames = n;
    // Advanced only after every buffer was filled in, so a null channel pointer leaves the count
    // unchanged.
    input.consumed += n;
    return kNoErr;
}

// Packs the layout by hand: tag, bitmap and count take 12 bytes, then each description takes 20,
// made of label, flags and three coordinates. Two descriptions start at bytes 12 and 32 and end at
// 52. Copying field by field keeps the result independent of struct padding.
std::vector<std::byte> layoutProperty(const ChannelLayout& layout) {
    const auto count = static_cast<std::uint32_t>(layout.descriptions.size());
    std::vector<std::byte> bytes(channelLayoutPropertySize(count));
    std::memcpy(bytes.data(), &layout.tag, 4);
    std::memcpy(bytes.data() + 4, &layout.bitmap, 4);
    std::memcpy(bytes.data() + 8, &count, 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto& d = layout.descriptions[i];
        auto* at = bytes.data() + 12 + 20 * i;
        std::memcpy(at, &d.label, 4);
        std::memcpy(at + 4, &d.flags, 4);
        std::memcpy(at + 8, d.coordinates, 12);
    }
    return bytes;
}

// Any nonzero status becomes a Failure, and the half-configured converter is released by its
// unique_ptr as the exception leaves.
std::unique_ptr<Converter> makePlatformConverter(const AudioFormat& from, const AudioFormat& to) {
    std::unique_ptr<Converter> converter;
    if (auto status = Converter::make(from.streamDescription(), to.streamDescription(), converter))
        throw AudioConverter::Failure::status(status);
    const std::pair<const std::optional<ChannelLayout>*, FourCharCode> layouts[] = {
        {&from.channelLayout(), kConverterInputChannelLayout}, {&to.channelLayout(), kConverterOutputChannelLayout}};
    for (const auto& [layout, code] : layouts) {
        // A format without a layout sets no property, so the converter keeps its own default for
        // that side.
        if (!*layout) continue;
        const auto bytes = layoutProperty(**layout);
        if (auto status = converter->setProperty(code, static_cast<std::uint32_t>(bytes.size()), bytes.data()))
            throw AudioConverter::Failure::status(status);
    }
    // Needed only when channels are lost, as from 2 to 1.
    if (to.channelCount() < from.channelCount()) {
        const std::uint32_t on = 1;
        if (auto status = converter->setProperty(kConverterDownmix, 4, &on)) throw AudioConverter::Failure::status(status);
    }
    return converter;
}

// Takes the larger of two estimates, adds the priming frames and one spare frame. For 480 frames
// from 48000 to 24000 Hz the ratio is 0.5 and the first estimate 240; with no priming and no
// larger answer from the converter, the capacity is 241.
int capacityFor(Converter& converter, const AudioFormat& from, const AudioFormat& to, int maximumFrames) {
    const double ratio = to.sampleRate() / from.sampleRate();
    const double a = std::ceil(maximumFrames * ratio);
    double b = 0;
    const auto outBytesPerFrame = to.streamDescription().bytesPerFrame;
    const std::uint64_t inBytes = static_cast<std::uint64_t>(maximumFrames) * from.streamDescription().bytesPerFrame;
    if (outBytesPerFrame != 0 && inBytes <= 0xFFFF'FFFFULL) {
        // Goes in as the input size and comes back as the converter's output size. If the query
        // fails, b stays 0 and the estimate from the rates decides.
        auto bytes = static_cast<std::uint32_t>(inBytes);
        std::uint32_t size = 4;
        if (converter.getProperty(kConverterOutputBufferSize, size, &bytes) == kNoErr)
            b = static_cast<double>(bytes / outBytesPerFrame);
    }
    double p = 0;
    ConverterPrimeInfo prime;
    std::uint32_t primeSize = sizeof prime;
    if (converter.getProperty(kConverterPrimeInfo, primeSize, &prime) == kNoErr)
        p = std::ceil((static_cast<double>(prime.leadingFrames) + prime.trailingFrames) * ratio);
    const double capacity = std::max(a, b) + p + 1;
    LUMORA_AUDIO_PRECONDITION(std::isfinite(capacity) && capacity < 9.2e18, "output capacity out of range");
    // Beyond what a 32-bit buffer can hold the output memory cannot be made.
    return capacity > 0x7FFF'FFFF ? -1 : static_cast<int>(capacity);
}

}  // namespace

AudioConverter::AudioConverter(const AudioFormat& from, const AudioFormat& to, int maximumFrames)
    : inputFormat_(from), outputFormat_(to), maximumFrames_(maximumFrames),
      output_([&]() -> MutableSampleBuffer {
          if (from.commonFormat() == CommonFormat::other || to.commonFormat() == CommonFormat::other || maximumFrames <= 0)
              throw Failure::unsupportedFormat();
          // Runs while output_ is being initialised and assigns reference_, which works only
          // because reference_ is declared before output_ in the class. capacityFor needs the
          // finished converter, so this comes before the buffer is made.
          reference_.reference = makePlatformConverter(from, to);
          auto buffer = MutableSampleBuffer::make(to.streamDescription(),
                                                  capacityFor(*reference_.reference, from, to, maximumFrames));
          if (!buffer) throw Failure::unsupportedFormat();
          return std::move(*buffer);
      }()),
      inputDescription_(from.streamDescription()) {
    // Prime with silence, so the first real block is not the converter's warm-up.
    if (auto silence = PCMBuffer::make(from, static_cast<std::uint32_t>(maximumFrames))) {
        silence->setFrameLength(static_cast<std::uint32_t>(maximumFrames));
        // The result is ignored on purpose: what counts is the state left in the converter, and
        // the next conversion overwrites the output. If the silent buffer cannot be made, priming
        // is skipped and construction still succeeds.
        convertCore(*silence->bufferList(), inputDescription_.bytesPerFrame, static_cast<std::uint32_t>(maximumFrames));
    }
}

// The sample rate is compared exactly. The upper frame limit matters because the output memory was
// sized for maximumFrames_: with a maximum of 480, a view of 481 frames is refused.
bool AudioConverter::matches(const audioutils::SampleBufferView& view) const noexcept {
    const auto& f = view.format;
    return view.list && f.sampleRate == inputDescription_.sampleRate &&
           f.channelsPerFrame == inputDescription_.channelsPerFrame && f.bytesPerFrame == inputDescription_.bytesPerFrame &&
           f.formatFlags == inputDescription_.formatFlags && view.frameCount >= 1 && view.frameCount <= maximumFrames_;
}

// Returns the number of frames now in output_, or 0 on failure; the status code itself is dropped.
int AudioConverter::convertCore(const BufferList& input, std::uint32_t bytesPerFrame, std::uint32_t frames) noexcept {
    auto* out = output_.list();
    const std::uint64_t bytes = static_cast<std::uint64_t>(output_.frameCapacity()) * output_.format().bytesPerFrame;
    LUMORA_AUDIO_PRECONDITION(bytes <= 0xFFFF'FFFFULL, "output buffer above 2^32 - 1 bytes");
    // Restored to the full size before every fill, because the converter receives the list by
    // reference and may have left smaller sizes there last time.
    for (std::uint32_t i = 0; i < out->numberBuffers; ++i) (*out)[i].dataByteSize = static_cast<std::uint32_t>(bytes);
    InputDescriptor descriptor{&input, inputFormat_.isInterleaved() ? 1U : inputFormat_.channelCount(), bytesPerFrame,
                               frames, 0};
    // Goes in as the room available, in frames, and comes back as the frames written.
    auto produced = static_cast<std::uint32_t>(output_.frameCapacity());
    const OSStatus status = reference_.reference->fill(&supplyInput, &descriptor, produced, *out);
    if (status != kNoErr && status != kConverterInputExhausted) return 0;
    return static_cast<int>(std::min(produced, static_cast<std::uint32_t>(output_.frameCapacity())));
}

// Unlike the view overload, this one allocates its result, because the samples in output_ last
// only until the next conversion. A wrong format, an empty or oversized block and a failed
// conversion all give nullptr.
std::shared_ptr<PCMBuffer> AudioConverter::convert(const PCMBuffer& buffer) {
    if (!(buffer.format() == inputFormat_) || buffer.frameLength() < 1 ||
        buffer.frameLength() > static_cast<std::uint32_t>(maximumFrames_))
        return nullptr;
    const int produced = convertCore(*buffer.bufferList(), inputDescription_.bytesPerFrame, buffer.frameLength());
    if (produced <= 0) return nullptr;
    auto result = PCMBuffer::make(outputFormat_, static_cast<std::uint32_t>(produced));
    if (!result) return nullptr;
    // Set before the copy, since the target's dataByteSize is one of the limits on the bytes
    // copied below.
    result->setFrameLength(static_cast<std::uint32_t>(produced));
    auto* target = result->mutableBufferList();
    const auto* source = output_.list();
    const std::size_t producedBytes = static_cast<std::size_t>(produced) * outputFormat_.streamDescription().bytesPerFrame;
    for (std::uint32_t i = 0; i < std::min(target->numberBuffers, source->numberBuffers); ++i) {
        // The smallest of the three sizes keeps the copy inside both buffers and leaves out
        // anything past the produced frames: 240 frames of 4 bytes copy at most 960 bytes per
        // buffer.
        const std::size_t n = std::min<std::size_t>({(*target)[i].dataByteSize, (*source)[i].dataByteSize, producedBytes});
        std::memcpy((*target)[i].data, (*source)[i].data, n);
    }
    return result;
}

}  // namespace lumora::audioconverter
