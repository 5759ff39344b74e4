// The meter's delivery of one 0.1 s block at 16 kHz, and that it allocates nothing.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Audio/AudioTypes.h"
#include "AudioEngineCore/testing/AllocationCounter.h"
#include "Onboarding/HotkeysAudio.h"

namespace {

using lumora::platform::audio::AudioFormat;
using lumora::platform::audio::CommonFormat;
using lumora::platform::audio::PCMBuffer;

std::shared_ptr<PCMBuffer> block() {
    auto made = PCMBuffer::make(AudioFormat(CommonFormat::float32, 16000, 1, false), 1600);
    made->setFrameLength(1600);
    float* samples = made->floatChannel(0);
    // One period is about 126 samples (2π / 0.05), so the block holds more than twelve and its
    // peak comes close to 0.3.
    for (int i = 0; i < 1600; ++i) samples[i] = 0.3F * std::sin(static_cast<float>(i) * 0.05F);
    return made;
}

void BM_MeterDelivery(benchmark::State& state) {
    const auto samples = block();
    std::atomic<std::uint32_t> peak{0};
    // Checked once before the timing starts, so an allocation aborts the run instead of merely
    // showing as a slower figure.
    const long allocations = lumora::audioenginecore::testing::allocationsDuring(
        [&] { lumora::onboarding::raisePeak(peak, *samples); });
    if (allocations != 0) {
        std::fprintf(stderr, "the meter's delivery allocated %ld times\n", allocations);
        std::abort();
    }
    for (auto _ : state) {
        // Without this reset the first pass alone would raise the peak; later ones would time the
        // case of an equally loud block, which leaves the value as it is.
        peak.store(0, std::memory_order_relaxed);
        lumora::onboarding::raisePeak(peak, *samples);
        benchmark::DoNotOptimize(peak.load(std::memory_order_relaxed));
    }
}
BENCHMARK(BM_MeterDelivery);

}  // namespace
BENCHMARK_MAIN();
