// Digest speed over a 1 GiB file, in the page cache and out of it, and the
// resident memory it adds.
#include <benchmark/benchmark.h>

#include <fcntl.h>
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

// `cached`: the file in the page cache, as a file written through it is;
// otherwise out of it, as a download written past the cache leaves it.
void BM_FileDigestOneGiB(benchmark::State& state) {
    const bool cached = state.range(0) != 0;
    const auto file = std::filesystem::temp_directory_path() / ("digest-bench-" + std::to_string(::getpid()) + ".bundle");
    const std::int64_t size = 1LL << 30;
    {
        std::ofstream out(file, std::ios::binary);
        std::string block(1 << 20, 'd');
        for (std::int64_t i = 0; i < size / static_cast<std::int64_t>(block.size()); ++i) out << block;
    }
    const auto dropFromCache = [&] {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    };
    const long before = peakResidentKiB();
    for (auto _ : state) {
        if (!cached) {
            state.PauseTiming();
            dropFromCache();
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(lumora::core::fileDigest(file));
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["peak_rss_rise_MiB"] = static_cast<double>(peakResidentKiB() - before) / 1024.0;
    std::filesystem::remove(file);
}
BENCHMARK(BM_FileDigestOneGiB)->ArgName("cached")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
