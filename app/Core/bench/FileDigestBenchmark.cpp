// Digest speed over a 1 GiB file and the resident memory it adds.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Core/Models/InferenceModels.h"

namespace {

long peakResidentKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_FileDigestOneGiB(benchmark::State& state) {
    const auto file = std::filesystem::temp_directory_path() / ("digest-bench-" + std::to_string(::getpid()) + ".bundle");
    const std::int64_t size = 1LL << 30;
    {
        std::ofstream out(file, std::ios::binary);
        std::string block(1 << 20, 'd');
        for (std::int64_t i = 0; i < size / static_cast<std::int64_t>(block.size()); ++i) out << block;
    }
    const long before = peakResidentKiB();
    for (auto _ : state) benchmark::DoNotOptimize(lumora::core::fileDigest(file));
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["peak_rss_rise_MiB"] = static_cast<double>(peakResidentKiB() - before) / 1024.0;
    std::filesystem::remove(file);
}
BENCHMARK(BM_FileDigestOneGiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
