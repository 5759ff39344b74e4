// 48 kHz stereo capture to the 16 kHz mono voice formats, in 10 ms blocks.
// "realtime" is seconds of audio converted per second of work.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "AudioConverter/AudioConverter.h"

using namespace lumora::audioconverter;
using namespace lumora::platform::audio;

// The converter is built once outside the timed loop and gets the same block in each iteration, so
// its construction is not part of the measured time.
static void convertBlocks(benchmark::State& state, CommonFormat outType) {
    const AudioFormat in(CommonFormat::float32, 48000, 2, true);
    AudioConverter converter(in, AudioFormat(outType, 16000, 1, true), 480);
    // 480 frames of two interleaved channels make 960 floats, or 3840 bytes in the buffer below.
    std::vector<float> samples(960);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3F * static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
    AudioBuffer buffer{2, 960 * 4, samples.data()};
    BufferList list{1, &buffer};
    AudioTimeStamp time;
    for (auto _ : state) {
        lumora::audioutils::SampleBufferView view(&list, 480, &time, in.streamDescription());
        bool ok = converter.convert(view, [](lumora::audioutils::SampleBufferView out) { benchmark::DoNotOptimize(out.list); });
        benchmark::DoNotOptimize(ok);
    }
    // Each iteration counts as 0.010 s of audio and kIsRate divides the sum by the measured time:
    // 1000 iterations in 0.1 s give 10 / 0.1 = 100.
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * 0.010, benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(convertBlocks, float32, CommonFormat::float32);
BENCHMARK_CAPTURE(convertBlocks, int16, CommonFormat::int16);
