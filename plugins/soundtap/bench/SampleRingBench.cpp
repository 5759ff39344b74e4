// The audio thread's whole job per block: mix a 1,024-frame stereo block
// down to mono and append it (goal: under 20 µs).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "plugins/soundtap/SampleRing.h"

namespace {

void BM_DataCallbackStereo1024(benchmark::State& state) {
    soundtap::SampleRing ring;
    std::vector<float> block(2 * 1024);
    for (size_t i = 0; i < block.size(); ++i) block[i] = std::sin(static_cast<float>(i) * 0.01f);
    for (auto _ : state) {
        ring.appendMonoFromInterleaved(block.data(), 1024, 2);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_DataCallbackStereo1024);

}  // namespace

BENCHMARK_MAIN();
