// The ASR_ exports: a converter handle is the converter itself.
#include <algorithm>
#include <new>

#include "motionsynth/audio/SampleRateConverter.h"
#include "motionsynth/include/MotionSynth.h"
#include "motionsynth/interface/Barrier.h"

// Holds the converter by value, so one new and one delete cover the handle together with its
// kernel and history.
struct LumSampleRateConverter {
    lum::audio::SampleRateConverter converter;
};

extern "C" {

LUM_EXPORT LumSampleRateConverter* ASR_Create(int origFreq, int newFreq, int lowpassFilterWidth, int windowKind,
                                              double rolloff, double beta) {
    return lum::barrier<LumSampleRateConverter*>(nullptr, [&] {
        // Only 1 selects Kaiser; 0, negative and unknown numbers give Hann, which makes no use of
        // beta.
        const auto window = windowKind == 1 ? lum::audio::WindowKind::Kaiser : lum::audio::WindowKind::Hann;
        return new LumSampleRateConverter{
            lum::audio::SampleRateConverter(origFreq, newFreq, lowpassFilterWidth, window, rolloff, beta)};
    });
}

LUM_EXPORT void ASR_Destroy(LumSampleRateConverter* converter) { delete converter; }

LUM_EXPORT void ASR_Reset(LumSampleRateConverter* converter) {
    if (converter) converter->converter.reset();
}

LUM_EXPORT int ASR_GetMaxOutputLength(const LumSampleRateConverter* converter, int inputCount) {
    return converter ? converter->converter.maxOutputLength(inputCount) : 0;
}

LUM_EXPORT int ASR_Process(LumSampleRateConverter* converter, const float* input, int inputCount, float* output,
                           int outputCapacity) {
    return lum::barrier<int>(0, [&] {
        if (!converter || !output || outputCapacity <= 0) return 0;
        // A null input or a count of zero or less becomes an empty block, which yields no samples
        // and leaves the history alone.
        const size_t count = input && inputCount > 0 ? size_t(inputCount) : 0;
        const auto produced = converter->converter.process({input, count});
        // What exceeds the capacity is dropped, not kept for the next call, because process has
        // already moved its history on. A buffer of ASR_GetMaxOutputLength samples holds the whole
        // result.
        const size_t written = std::min(produced.size(), size_t(outputCapacity));
        std::copy_n(produced.begin(), written, output);
        return int(written);
    });
}

}  // extern "C"
