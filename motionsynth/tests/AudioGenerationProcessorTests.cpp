#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "motionsynth/audio/AudioGenerationProcessor.h"
#include "motionsynth/runtime/Pages.h"

namespace lum::audio {
namespace {

struct Seen {
    size_t sliceBegin, sliceEnd;  // positions of the slice in the input, found by value
    bool isFirst, isLast;
    int32_t rate;
    std::string requestId;
};

// Input samples numbered 0, 1, 2 … so a slice names its own position.
std::vector<float> ramp(size_t count, size_t from = 0) {
    std::vector<float> samples(count);
    for (size_t s = 0; s < count; ++s) samples[s] = float(from + s);
    return samples;
}

struct Recorder {
    std::vector<Seen> seen;
    std::vector<std::vector<float>> batches;
    explicit Recorder(AudioGenerationProcessor& processor) {
        processor.setBatchCallback([this](AudioBatch&& batch) {
            EXPECT_EQ(batch.samples.size(), size_t(AudioGenerationProcessor::kBatchLength));
            const size_t begin = batch.inputSamples.empty() ? 0 : size_t(batch.inputSamples.front());
            seen.push_back({begin, begin + batch.inputSamples.size(), batch.isFirst, batch.isLast, batch.sampleRate,
                            batch.requestId});
            batches.push_back(std::move(batch.samples));
        });
    }
};

TEST(AudioGenerationProcessor, OneSecondAt24kCutsIntoThreeBatches) {
    AudioGenerationProcessor processor(24000);
    Recorder recorder(processor);
    const auto second = ramp(24000);
    processor.processAudioDelta("r1", second.data(), 24000, 24000);
    ASSERT_EQ(recorder.seen.size(), 1u);
    EXPECT_EQ(processor.resampledTotal(), 15000);
    processor.finish("r2");
    ASSERT_EQ(recorder.seen.size(), 3u);
    struct Expected {
        size_t begin, end;
        bool first, last;
        const char* id;
    };
    const Expected expected[] = {{0, 9600, true, false, "r1"}, {9600, 19200, false, false, "r2"},
                                 {19200, 24000, false, true, "r2"}};
    for (size_t b = 0; b < 3; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(recorder.seen[b].sliceBegin, expected[b].begin);
        EXPECT_EQ(recorder.seen[b].sliceEnd, expected[b].end);
        EXPECT_EQ(recorder.seen[b].isFirst, expected[b].first);
        EXPECT_EQ(recorder.seen[b].isLast, expected[b].last);
        EXPECT_EQ(recorder.seen[b].rate, 24000);
        EXPECT_EQ(recorder.seen[b].requestId, expected[b].id);
    }
    // The first batch opens on the left padding; the last closes on the right one.
    for (int s = 0; s < AudioGenerationProcessor::kPaddingLeft; ++s) ASSERT_EQ(recorder.batches[0][size_t(s)], 0.0f);
    EXPECT_NE(recorder.batches[0][AudioGenerationProcessor::kPaddingLeft + 100], 0.0f);
    for (size_t s = 18250 - 5125; s < 18250; ++s) ASSERT_EQ(recorder.batches[2][s], 0.0f);
    // The processor is ready for the next stream, whose first batch is first again.
    EXPECT_EQ(processor.stream().size(), size_t(AudioGenerationProcessor::kPaddingLeft));
    EXPECT_EQ(processor.readPosition(), 0);
    processor.processAudioDelta("next", second.data(), 24000, 0);
    ASSERT_EQ(recorder.seen.size(), 4u);
    EXPECT_TRUE(recorder.seen[3].isFirst);
}

TEST(AudioGenerationProcessor, FinishWithoutAudioEmitsNothing) {
    AudioGenerationProcessor processor(24000);
    Recorder recorder(processor);
    processor.processAudioDelta("r", nullptr, 100, 24000);
    const float one = 1.0f;
    processor.processAudioDelta("r", &one, 0, 24000);
    processor.finish("r");
    EXPECT_TRUE(recorder.seen.empty());
    EXPECT_EQ(processor.stream().size(), size_t(AudioGenerationProcessor::kPaddingLeft));
}

TEST(AudioGenerationProcessor, SmallDeltasGiveTheStreamOfOneDelta) {
    // Deltas of any length keep step with the speech: the converter only ever
    // sees whole frames, so 7-sample deltas at 44.1 kHz resample bit-equally.
    const auto input = ramp(44100);
    AudioGenerationProcessor whole(44100), pieces(44100);
    whole.processAudioDelta("", input.data(), int32_t(input.size()), 44100);
    for (size_t at = 0; at < input.size(); at += 7)
        pieces.processAudioDelta("", input.data() + at, int32_t(std::min<size_t>(7, input.size() - at)), 0);
    EXPECT_EQ(whole.resampledTotal(), 15000);
    ASSERT_EQ(pieces.resampledTotal(), whole.resampledTotal());
    EXPECT_TRUE(std::equal(whole.stream().begin(), whole.stream().end(), pieces.stream().begin()));
    EXPECT_EQ(pieces.inputSamples().size(), input.size());
}

TEST(AudioGenerationProcessor, RateChangeRebuildsTheConverter) {
    AudioGenerationProcessor processor(24000);
    Recorder recorder(processor);
    const auto audio = ramp(16000);
    processor.processAudioDelta("a", audio.data(), 16000, 0);  // 0 keeps 24 kHz
    EXPECT_EQ(processor.inputRate(), 24000);
    EXPECT_EQ(processor.resampledTotal(), 10000);
    processor.processAudioDelta("a", audio.data(), 16000, 16000);
    EXPECT_EQ(processor.inputRate(), 16000);
    EXPECT_EQ(processor.resampledTotal(), 25000);
    ASSERT_EQ(recorder.seen.size(), 3u);  // 7125 + 25000 = 32125: batches at 0, 6000, 12000
    EXPECT_EQ(recorder.seen[2].rate, 16000);
    EXPECT_EQ(recorder.seen[2].sliceBegin, 12000u * 16000 / 15000);
}

TEST(AudioGenerationProcessor, WithoutCallbackBatchesAreStillCut) {
    AudioGenerationProcessor processor(24000);
    const auto audio = ramp(48000);
    processor.processAudioDelta("", audio.data(), 48000, 24000);
    EXPECT_EQ(processor.readPosition(), 4 * 6000);  // 7125 + 30000 = 37125: batches at 0 … 18000
    processor.reset();
    EXPECT_EQ(processor.readPosition(), 0);
    EXPECT_EQ(processor.resampledTotal(), 0);
    EXPECT_TRUE(processor.inputSamples().empty());
}

// Resident pages among the whole pages of [begin, end).
size_t residentPages(const float* begin, const float* end) {
    const PageRange pages = wholePagesWithin(begin, end);
    std::vector<unsigned char> resident(pages.bytes() / size_t(::sysconf(_SC_PAGESIZE)));
    if (resident.empty()) return 0;
    if (::mincore(reinterpret_cast<void*>(pages.first), pages.bytes(), resident.data()) != 0) return resident.size();
    return size_t(std::count_if(resident.begin(), resident.end(), [](unsigned char flags) { return flags & 1; }));
}

// Between speeches the reserved room holds no pages of the last one, and
// the next speech is cut in it as the first was.
TEST(AudioGenerationProcessor, ResetGivesTheLastSpeechsPagesBack) {
    AudioGenerationProcessor processor(24000);
    Recorder recorder(processor);
    const auto speech = ramp(240000);  // ten seconds
    processor.processAudioDelta("one", speech.data(), int32_t(speech.size()), 0);
    const float* input = processor.inputSamples().data();
    const float* stream = processor.stream().data();
    EXPECT_GT(residentPages(input, input + speech.size()), 0u);
    processor.finish("one");
    EXPECT_EQ(residentPages(input, input + speech.size()), 0u);
    EXPECT_EQ(residentPages(stream + AudioGenerationProcessor::kPaddingLeft, stream + 150000), 0u);
    const size_t batches = recorder.batches.size();
    processor.processAudioDelta("two", speech.data(), int32_t(speech.size()), 0);
    processor.finish("two");
    ASSERT_EQ(recorder.batches.size(), 2 * batches);
    for (size_t b = 0; b < batches; ++b) ASSERT_EQ(recorder.batches[b], recorder.batches[batches + b]) << b;
    EXPECT_EQ(processor.inputSamples().data(), input);  // the same room
}

}  // namespace
}  // namespace lum::audio
