/*
 * Times three paths of the media cache over real files in a temporary folder: a hit, the filing of
 * a finished partial, and a trim that removes nothing. The first two go through a MediaCache, the
 * third straight to a MediaStore. Files are prepared before each timed loop, so no download is
 * measured.
 */
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "MediaCache/MediaCache.h"
#include "tests/support/TemporaryFolder.h"

namespace {

using namespace lumora::mediacache;
namespace fs = std::filesystem;

bool audiovisual(std::string_view extension) { return extension == "mp3"; }

void writeFile(const fs::path& file, std::size_t size) { std::ofstream(file, std::ios::binary) << std::string(size, 'x'); }

void BM_ExistingFile(benchmark::State& state) {
    lumora::testsupport::TemporaryFolder folder("lumora-media-bench");
    auto cache = MediaCache::make({.directory = folder.path(), .isAudiovisual = audiovisual});
    const std::string url = "https://cdn.example/music/theme.mp3";
    // Written straight to the name the store gives the address, so the lookup hits without a
    // filing first.
    writeFile(*cache->store()->location(url), 100);
    for (auto _ : state) benchmark::DoNotOptimize(cache->existingFile(url));
}
BENCHMARK(BM_ExistingFile);

// Filing a 20 MiB partial: a sync and a link.
void BM_Commit20MiB(benchmark::State& state) {
    lumora::testsupport::TemporaryFolder folder("lumora-media-bench");
    auto cache = MediaCache::make({.directory = folder.path(), .isAudiovisual = audiovisual});
    const std::string url = "https://cdn.example/intro.mp3";
    const fs::path partial = cache->makePartialFileURL(url);
    writeFile(partial, 20u << 20);
    cache->commit(partial, url);  // the first sync writes the data out
    for (auto _ : state) {
        state.PauseTiming();
        // Frees the stored name off the clock, so each commit has a link to make; the partial
        // stays and serves the next pass.
        fs::remove(*cache->store()->location(url));
        state.ResumeTiming();
        benchmark::DoNotOptimize(cache->commit(partial, url));
    }
}
BENCHMARK(BM_Commit20MiB)->Unit(benchmark::kMicrosecond);

// Trimming a store of 2,000 files that is within its limit (the usual case after a commit).
void BM_Trim2000(benchmark::State& state) {
    lumora::testsupport::TemporaryFolder folder("lumora-media-bench");
    // The limit is 1 TiB against about 2 MB of files, so a pass adds up sizes and removes nothing.
    auto store = MediaStore::open(folder.path(), 1ull << 40, audiovisual);
    for (int i = 0; i < 2000; ++i) writeFile(folder / std::to_string(i), 1000);
    for (auto _ : state) store->trim();
}
BENCHMARK(BM_Trim2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
