// Speed of speech resampling through the ASR_ interface, one thread: one
// second of audio per iteration, fed in 20 ms blocks as a renderer would.
// Goal: at least 100x real time (one second of audio in at most 10 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "motionsynth/include/MotionSynth.h"

namespace {

void BM_ResampleOneSecond(benchmark::State& state) {
    const int from = int(state.range(0)), to = int(state.range(1));
    LumSampleRateConverter* converter = ASR_Create(from, to, 6, 0, 0.99, 0);
    std::vector<float> input(static_cast<size_t>(from));
    for (size_t s = 0; s < input.size(); ++s) input[s] = float(std::sin(0.05 * double(s)));
    // Blocks of whole frames: 20 ms rounded down to a multiple of the input stride.
    const int stride = from / std::gcd(from, to);
    const int block = std::max(stride, from / 50 / stride * stride);
    std::vector<float> output(size_t(ASR_GetMaxOutputLength(converter, block)) + 1);
    for (auto _ : state) {
        int produced = 0;
        for (int at = 0; at + block <= from; at += block)
            produced += ASR_Process(converter, input.data() + at, block, output.data(), int(output.size()));
        benchmark::DoNotOptimize(produced);
        benchmark::DoNotOptimize(output.data());
    }
    ASR_Destroy(converter);
}
BENCHMARK(BM_ResampleOneSecond)->Args({24000, 15000})->Args({44100, 16000})->Unit(benchmark::kMicrosecond);

}  // namespace
