#pragma once

// Converts blocks of PCM audio of one stream from one format to another
// (rate, sample type, channels, interleaving) on a real-time thread. All
// memory is allocated when the converter is made; `convert` of a view
// allocates nothing. Consecutive blocks are one continuous stream.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "Audio/AudioTypes.h"
#include "Audio/ConverterService.h"
#include "AudioUtils/SampleBufferView.h"

namespace lumora::audioconverter {

// Owns the platform converter; destroying it disposes of it.
struct ConverterReference {
    std::unique_ptr<platform::audio::Converter> reference;
};

// Output memory owned by a converter and reused by every conversion.
class MutableSampleBuffer {
public:
    static std::optional<MutableSampleBuffer> make(const platform::audio::StreamDescription& format, int frameCapacity);

    const platform::audio::StreamDescription& format() const noexcept { return format_; }
    int frameCapacity() const noexcept { return frameCapacity_; }
    platform::audio::BufferList* list() noexcept { return lists_.list(); }

    MutableSampleBuffer(MutableSampleBuffer&&) noexcept = default;
    MutableSampleBuffer& operator=(MutableSampleBuffer&&) noexcept = default;

private:
    MutableSampleBuffer(platform::audio::StreamDescription format, int frameCapacity, std::size_t buffers);

    platform::audio::StreamDescription format_;
    int frameCapacity_ = 0;
    std::unique_ptr<std::unique_ptr<std::byte[]>[]> memory_;
    platform::audio::BufferListStorage lists_;
};

class AudioConverter {
public:
    class Failure : public std::runtime_error {
    public:
        enum class Kind { status, unsupportedFormat };
        static Failure status(std::int32_t code) { return Failure(Kind::status, code); }
        static Failure unsupportedFormat() { return Failure(Kind::unsupportedFormat, 0); }
        Kind kind() const noexcept { return kind_; }
        std::int32_t code() const noexcept { return code_; }
        // "status(-50)", "unsupportedFormat"
        std::string description() const { return what(); }
        bool operator==(const Failure& other) const { return kind_ == other.kind_ && code_ == other.code_; }

    private:
        Failure(Kind kind, std::int32_t code);
        Kind kind_;
        std::int32_t code_;
    };

    // Throws Failure.
    AudioConverter(const platform::audio::AudioFormat& from, const platform::audio::AudioFormat& to, int maximumFrames);
    AudioConverter(AudioConverter&&) noexcept = default;
    AudioConverter& operator=(AudioConverter&&) noexcept = default;

    const platform::audio::AudioFormat& inputFormat() const noexcept { return inputFormat_; }
    const platform::audio::AudioFormat& outputFormat() const noexcept { return outputFormat_; }
    int maximumFrames() const noexcept { return maximumFrames_; }
    int outputCapacity() const noexcept { return output_.frameCapacity(); }
    platform::audio::Converter& platformConverter() noexcept { return *reference_.reference; }

    // Converts the view and calls `body` with a view of the result (same time
    // stamp). False, without calling `body`, when the view does not fit or the
    // conversion yields nothing.
    template <class Body>
    bool convert(const audioutils::SampleBufferView& view, Body&& body) {
        if (!matches(view)) return false;
        const int produced = convertCore(*view.list, view.format.bytesPerFrame, static_cast<std::uint32_t>(view.frameCount));
        if (produced <= 0) return false;
        body(audioutils::SampleBufferView(output_.list(), produced, view.time, output_.format()));
        return true;
    }

    // Converts a buffer of `inputFormat` into a new buffer of `outputFormat`.
    std::shared_ptr<platform::audio::PCMBuffer> convert(const platform::audio::PCMBuffer& buffer);

private:
    bool matches(const audioutils::SampleBufferView& view) const noexcept;
    int convertCore(const platform::audio::BufferList& input, std::uint32_t bytesPerFrame, std::uint32_t frames) noexcept;

    platform::audio::AudioFormat inputFormat_;
    platform::audio::AudioFormat outputFormat_;
    int maximumFrames_ = 0;
    ConverterReference reference_;
    MutableSampleBuffer output_;
    platform::audio::StreamDescription inputDescription_;
};

}  // namespace lumora::audioconverter
