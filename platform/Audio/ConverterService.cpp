/*
 * Converts a pulled PCM stream in three steps: samples are read as floats and mixed to the output
 * channel count, resampled if the rounded rates differ, then written in the output format. `make`
 * checks both formats and allocates the working buffers; `fill` then loops over chunks of up to
 * 1024 frames until the output is full or the input ends. Unused staged input, the resampler's
 * memory and the silence counters stay in `Private` between fills, so a converter serves one
 * stream and one thread at a time.
 */
#include "Audio/ConverterService.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <speex/speex_resampler.h>

namespace lumora::platform::audio {

namespace {

// Bounds one round of `fill`: `make` sizes `staged` and `resampled` for this many frames, so both
// the frames accepted from a callback and the frames asked of the resampler must stay within it.
constexpr std::uint32_t kChunkFrames = 1024;
constexpr int kResamplerQuality = SPEEX_RESAMPLER_QUALITY_DEFAULT;

float readSample(const std::byte* p, CommonFormat common) noexcept {
    switch (common) {
        case CommonFormat::float32: {
            float v;
            std::memcpy(&v, p, 4);
            return v;
        }
        case CommonFormat::int16: {
            std::int16_t v;
            std::memcpy(&v, p, 2);
            return static_cast<float>(v) / 32768.0F;
        }
        case CommonFormat::int32: {
            std::int32_t v;
            std::memcpy(&v, p, 4);
            return static_cast<float>(static_cast<double>(v) / 2147483648.0);
        }
        case CommonFormat::other: break;
    }
    return 0;
}

void writeSample(std::byte* p, CommonFormat common, float value) noexcept {
    switch (common) {
        case CommonFormat::float32: std::memcpy(p, &value, 4); return;
        case CommonFormat::int16: {
            // Full scale is one step too large for the type: 1.0 scales to 32768 and is clamped to
            // 32767, while -1.0 fits as -32768. NaN and infinity have no integer value, so they
            // become silence.
            const double scaled = std::isfinite(value) ? std::clamp(std::lround(static_cast<double>(value) * 32768.0), -32768L, 32767L) : 0L;
            const auto v = static_cast<std::int16_t>(scaled);
            std::memcpy(p, &v, 2);
            return;
        }
        case CommonFormat::int32: {
            // Clamping takes place in double, which represents 2147483647 exactly; in float that
            // limit would round up to 2147483648 and overflow the cast below.
            const double scaled = std::isfinite(value)
                                      ? std::clamp(std::round(static_cast<double>(value) * 2147483648.0), -2147483648.0, 2147483647.0)
                                      : 0.0;
            const auto v = static_cast<std::int32_t>(scaled);
            std::memcpy(p, &v, 4);
            return;
        }
        case CommonFormat::other: return;
    }
}

}  // namespace

// Everything a stream carries from one `fill` to the next. `staged` and `resampled` are
// interleaved in the output channel count, and the frames from `stagedOffset` up to `stagedOffset
// + stagedFrames` are still unread.
struct Converter::Private {
    StreamDescription in, out;
    CommonFormat inCommon = CommonFormat::other, outCommon = CommonFormat::other;
    std::uint32_t inChannels = 0, outChannels = 0;
    std::uint32_t inSampleBytes = 0, outSampleBytes = 0;
    bool downmix = false;
    std::optional<std::vector<std::byte>> inputLayout, outputLayout;
    BufferListStorage inputList;
    std::vector<float> frame;    // one input frame, as floats
    std::vector<float> staged;   // mixed input frames waiting for the resampler
    std::uint32_t stagedOffset = 0, stagedFrames = 0;
    std::vector<float> resampled;
    SpeexResamplerState* resampler = nullptr;

    // Silence in, silence out: once the resampler's memory holds nothing but
    // exact zeros, zeros are resampled by counting, not filtering. A call's
    // audio runs all the time it lasts, and what it plays (and the echo
    // canceller's copy of it) is silence whenever no one speaks; filtering it
    // was most of what the app did while idle.
    bool stagedSilent = false;      // every staged sample is an exact zero
    std::uint64_t silentFed = 0;    // zero frames the resampler took in a row
    std::uint64_t memoryFrames = 0; // after this many, its memory is all zeros
    std::uint32_t inRate = 1, outRate = 1;  // the ratio, in lowest terms
    std::uint64_t owed = 0;         // while counting: output owed, in steps of `inRate`

    ~Private() {
        if (resampler) speex_resampler_destroy(resampler);
    }

    double ratio() const { return out.sampleRate / in.sampleRate; }

    // Reads `frames` input frames, mixes them to the output channel count into `staged`.
    void stage(const BufferList& list, std::uint32_t frames) noexcept {
        // Interleaved input lies in buffer 0, otherwise each channel has its own buffer. For
        // stereo int16, channel 1 of frame 2 starts at byte (2 * 2 + 1) * 2 = 10 when interleaved
        // and at byte 2 * 2 = 4 of buffer 1 when not.
        const bool interleaved = !in.isNonInterleaved();
        for (std::uint32_t f = 0; f < frames; ++f) {
            for (std::uint32_t c = 0; c < inChannels; ++c) {
                const auto* base = static_cast<const std::byte*>(list[interleaved ? 0 : c].data);
                const std::size_t offset = interleaved ? (static_cast<std::size_t>(f) * inChannels + c) * inSampleBytes
                                                       : static_cast<std::size_t>(f) * inSampleBytes;
                frame[c] = readSample(base + offset, inCommon);
            }
            float* target = staged.data() + static_cast<std::size_t>(f) * outChannels;
            mix(target);
        }
        stagedOffset = 0;
        stagedFrames = frames;
        const float* samples = staged.data();
        // One non-zero sample makes the whole chunk count as sound. Negative zero compares equal
        // to 0.0F and passes as silence; NaN does not.
        stagedSilent = std::all_of(samples, samples + static_cast<std::size_t>(frames) * outChannels, [](float v) { return v == 0.0F; });
    }

    // Up to `want` output frames of silence for up to `stagedFrames` input frames, at the resampler's ratio.
    void countSilence(std::uint32_t want, std::uint32_t& consumed, std::uint32_t& made) noexcept {
        consumed = 0;
        made = 0;
        // Each input frame adds `outRate` to `owed` and each output frame takes `inRate` off, so
        // the count follows the ratio without rounding. For 48000 to 32000 the terms are 3 and 2:
        // the first input leaves 2 owed, the second makes 4, which pays for one output and leaves
        // 1, and the third makes 3, which pays for another. When `want` is reached first, the rest
        // stays owed for the next call.
        while (made < want) {
            if (owed >= inRate) {
                owed -= inRate;
                ++made;
            } else if (consumed < stagedFrames) {
                owed += outRate;
                ++consumed;
            } else {
                break;
            }
        }
        std::fill_n(resampled.data(), static_cast<std::size_t>(made) * outChannels, 0.0F);
    }

    // Turns the one frame in `frame` into `outChannels` samples. Extra output channels repeat a
    // mono input and are silent for any other; extra input channels are dropped unless `downmix`
    // is set.
    void mix(float* target) const noexcept {
        if (outChannels == inChannels) {
            std::copy_n(frame.data(), inChannels, target);
        } else if (outChannels < inChannels) {
            for (std::uint32_t c = 0; c < outChannels; ++c) {
                if (!downmix) {
                    target[c] = frame[c];
                    continue;
                }
                // Each output channel averages the input channels that fold onto it.
                float sum = 0;
                std::uint32_t n = 0;
                // From six channels to two, output 0 averages inputs 0, 2 and 4 and output 1
                // averages 1, 3 and 5. `n` ends up at least 1, since `c` starts below
                // `inChannels`.
                for (std::uint32_t i = c; i < inChannels; i += outChannels, ++n) sum += frame[i];
                target[c] = sum / static_cast<float>(n);
            }
        } else {
            for (std::uint32_t c = 0; c < outChannels; ++c)
                target[c] = inChannels == 1 ? frame[0] : (c < inChannels ? frame[c] : 0.0F);
        }
    }

    void write(BufferList& list, std::uint32_t at, const float* samples, std::uint32_t frames) const noexcept {
        const bool interleaved = !out.isNonInterleaved();
        for (std::uint32_t f = 0; f < frames; ++f)
            for (std::uint32_t c = 0; c < outChannels; ++c) {
                auto* base = static_cast<std::byte*>(list[interleaved ? 0 : c].data);
                const std::size_t frameIndex = static_cast<std::size_t>(at) + f;
                const std::size_t offset = interleaved ? (frameIndex * outChannels + c) * outSampleBytes
                                                       : frameIndex * outSampleBytes;
                writeSample(base + offset, outCommon, samples[static_cast<std::size_t>(f) * outChannels + c]);
            }
    }
};

Converter::Converter(std::unique_ptr<Private> state) : d_(std::move(state)) {}
Converter::~Converter() = default;

OSStatus Converter::make(const StreamDescription& input, const StreamDescription& output,
                         std::unique_ptr<Converter>& converter) {
    const AudioFormat inFormat(input), outFormat(output);
    // The negated comparisons also reject a NaN rate, which a plain `<= 0` would let through. The
    // upper bound keeps the rounded rates well within the resampler's 32-bit integers.
    if (inFormat.commonFormat() == CommonFormat::other || outFormat.commonFormat() == CommonFormat::other ||
        input.channelsPerFrame == 0 || output.channelsPerFrame == 0 || !(input.sampleRate > 0) ||
        !(output.sampleRate > 0) || input.sampleRate > 1e7 || output.sampleRate > 1e7)
        return kFormatNotSupportedErr;
    auto d = std::make_unique<Private>();
    d->in = input;
    d->out = output;
    d->inCommon = inFormat.commonFormat();
    d->outCommon = outFormat.commonFormat();
    d->inChannels = input.channelsPerFrame;
    d->outChannels = output.channelsPerFrame;
    d->inSampleBytes = bytesPerSample(d->inCommon);
    d->outSampleBytes = bytesPerSample(d->outCommon);
    d->inputList = BufferListStorage(input.isNonInterleaved() ? input.channelsPerFrame : 1);
    d->frame.assign(d->inChannels, 0.0F);
    d->staged.assign(static_cast<std::size_t>(kChunkFrames) * d->outChannels, 0.0F);
    d->resampled.assign(static_cast<std::size_t>(kChunkFrames) * d->outChannels, 0.0F);
    const auto inRate = static_cast<spx_uint32_t>(std::lround(input.sampleRate));
    const auto outRate = static_cast<spx_uint32_t>(std::lround(output.sampleRate));
    // Rates are compared after rounding to whole hertz, so 44100.2 to 44100 runs without a
    // resampler.
    if (inRate != outRate) {
        int error = 0;
        d->resampler = speex_resampler_init(d->outChannels, inRate, outRate, kResamplerQuality, &error);
        if (!d->resampler || error != RESAMPLER_ERR_SUCCESS) return kFormatNotSupportedErr;
        speex_resampler_get_ratio(d->resampler, &d->inRate, &d->outRate);
        // The input latency is half the filter's length, so twice that many zero frames flush the
        // filter, and 64 more come on top: a latency of 32 gives 128. `fill` switches to
        // `countSilence` only once this many have been fed.
        d->memoryFrames = 2 * static_cast<std::uint64_t>(speex_resampler_get_input_latency(d->resampler)) + 64;
    }
    converter = std::make_unique<Converter>(std::move(d));
    return kNoErr;
}

OSStatus Converter::setProperty(FourCharCode property, std::uint32_t size, const void* data) {
    if (!data) return kParamErr;
    switch (property) {
        case kConverterInputChannelLayout:
        case kConverterOutputChannelLayout: {
            if (size < 12) return kBadPropertySizeErr;
            std::uint32_t count = 0;
            std::memcpy(&count, static_cast<const std::byte*>(data) + 8, 4);
            // The count is bounded before the size is worked out from it, so the multiplication
            // cannot wrap. Two descriptions need exactly 12 + 20 * 2 = 52 bytes.
            if (count > 64 || size != channelLayoutPropertySize(count)) return kBadPropertySizeErr;
            std::vector<std::byte> bytes(static_cast<const std::byte*>(data), static_cast<const std::byte*>(data) + size);
            (property == kConverterInputChannelLayout ? d_->inputLayout : d_->outputLayout) = std::move(bytes);
            return kNoErr;
        }
        case kConverterDownmix: {
            if (size != 4) return kBadPropertySizeErr;
            std::uint32_t value = 0;
            std::memcpy(&value, data, 4);
            d_->downmix = value != 0;
            return kNoErr;
        }
        default: return kUnknownPropertyErr;
    }
}

OSStatus Converter::getProperty(FourCharCode property, std::uint32_t& size, void* data) {
    if (!data) return kParamErr;
    switch (property) {
        case kConverterOutputBufferSize: {
            if (size != 4) return kBadPropertySizeErr;
            std::uint32_t bytes = 0;
            std::memcpy(&bytes, data, 4);
            const double frames = d_->in.bytesPerFrame ? std::floor(bytes / static_cast<double>(d_->in.bytesPerFrame)) : 0;
            // Rounds up and adds a frame, so the estimate errs on the high side. 4096 bytes of
            // 4-byte frames are 1024 frames; from 48000 to 16000 they give 341.3, hence 342 + 1 =
            // 343 output frames.
            const double outBytes = (std::ceil(frames * d_->ratio()) + 1) * d_->out.bytesPerFrame;
            if (!(outBytes <= 0xFFFF'FFFF)) return kParamErr;
            const auto result = static_cast<std::uint32_t>(outBytes);
            std::memcpy(data, &result, 4);
            return kNoErr;
        }
        case kConverterPrimeInfo: {
            if (size < sizeof(ConverterPrimeInfo)) return kBadPropertySizeErr;
            ConverterPrimeInfo info;
            if (d_->resampler) info.leadingFrames = static_cast<std::uint32_t>(speex_resampler_get_input_latency(d_->resampler));
            std::memcpy(data, &info, sizeof info);
            size = sizeof info;
            return kNoErr;
        }
        case kConverterDownmix: {
            if (size < 4) return kBadPropertySizeErr;
            const std::uint32_t value = d_->downmix ? 1 : 0;
            std::memcpy(data, &value, 4);
            size = 4;
            return kNoErr;
        }
        default: return kUnknownPropertyErr;
    }
}

OSStatus Converter::fill(ConverterInputProc input, void* context, std::uint32_t& frames, BufferList& output) noexcept {
    auto& d = *d_;
    const std::uint32_t outBuffers = d.out.isNonInterleaved() ? d.outChannels : 1;
    if (!input || output.numberBuffers < outBuffers) {
        frames = 0;
        return kParamErr;
    }
    std::uint32_t room = frames;
    for (std::uint32_t i = 0; i < outBuffers; ++i) {
        if (!output[i].data) {
            frames = 0;
            return kParamErr;
        }
        // `dataByteSize` is the capacity on entry and is overwritten with the bytes produced on
        // return, so a caller reusing a list must restore it before the next fill. The smallest
        // buffer limits them all.
        room = std::min(room, output[i].dataByteSize / d.out.bytesPerFrame);
    }
    const std::uint32_t inBuffers = d.inputList.list()->numberBuffers;
    std::uint32_t produced = 0;
    OSStatus status = kNoErr;
    bool exhausted = false;
    while (produced < room) {
        if (d.stagedFrames == 0) {
            if (exhausted) break;
            BufferList& list = *d.inputList.list();
            // Clears the pointers from the previous round, so a buffer the callback leaves unset
            // is caught below and not read as old input.
            for (std::uint32_t i = 0; i < inBuffers; ++i) list[i] = {};
            std::uint32_t given = kChunkFrames;
            status = input(*this, given, list, context);
            // An ending callback does not discard what was made so far: the loop stops, and its
            // status is returned together with the frames already produced.
            if (status != kNoErr || given == 0) break;
            given = std::min(given, kChunkFrames);
            for (std::uint32_t i = 0; i < inBuffers; ++i)
                if (!list[i].data || list[i].dataByteSize < given * d.in.bytesPerFrame) {
                    // A missing or short buffer would make `stage` read past its end. The flag
                    // carries the refusal out of this inner loop, and the frames are not staged.
                    status = kParamErr;
                    exhausted = true;
                }
            if (exhausted) break;
            d.stage(list, given);
        }
        const std::uint32_t want = std::min(room - produced, kChunkFrames);
        const float* source = d.staged.data() + static_cast<std::size_t>(d.stagedOffset) * d.outChannels;
        if (d.resampler) {
            spx_uint32_t consumed = d.stagedFrames;
            spx_uint32_t made = want;
            // Both conditions matter: the new input must be zero, and enough zeros must have
            // passed to push the last sound out of the filter. Until then silence still goes
            // through the filter, so the sound's tail is heard.
            if (d.stagedSilent && d.silentFed >= d.memoryFrames) {
                d.countSilence(want, consumed, made);
            } else {
                // Sound again: the filter goes on from the zeros its memory holds.
                d.owed = 0;
                speex_resampler_process_interleaved_float(d.resampler, source, &consumed, d.resampled.data(), &made);
                d.silentFed = d.stagedSilent ? d.silentFed + consumed : 0;
            }
            d.stagedOffset += consumed;
            d.stagedFrames -= consumed;
            d.write(output, produced, d.resampled.data(), made);
            produced += made;
            if (consumed == 0 && made == 0) break;
        } else {
            const std::uint32_t n = std::min(d.stagedFrames, want);
            d.write(output, produced, source, n);
            d.stagedOffset += n;
            d.stagedFrames -= n;
            produced += n;
        }
    }
    for (std::uint32_t i = 0; i < outBuffers; ++i) output[i].dataByteSize = produced * d.out.bytesPerFrame;
    frames = produced;
    return status;
}

}  // namespace lumora::platform::audio
