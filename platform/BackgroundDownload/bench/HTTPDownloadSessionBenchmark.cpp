// Throughput of one large file from the model-store peer over loopback, and
// how much resident memory the transfer adds.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "BackgroundDownload/HTTPDownloadSession.h"
#include "tests/peers/modelstore/ModelStorePeer.h"

namespace {

namespace fs = std::filesystem;
using namespace lumora;

class Waiter final : public platform::DownloadDelegate {
public:
    void didWriteData(const platform::DownloadTask&, std::int64_t, std::int64_t) override {}
    void didFinishDownloading(const platform::DownloadTask& task, const fs::path&) override { bytes = task.countOfBytesReceived; }
    void didComplete(const platform::DownloadTask&, std::exception_ptr) override {
        std::lock_guard lock(mutex);
        done = true;
        changed.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return done; });
        done = false;
    }
    std::int64_t bytes = 0;
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
};

long peakResidentKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_DownloadOneGiB(benchmark::State& state) {
    const fs::path root = fs::temp_directory_path() / ("download-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "store" / "v1");
    const std::int64_t size = 1LL << 30;
    {
        std::ofstream out(root / "store" / "v1" / "big.bundle", std::ios::binary);
        std::string block(1 << 20, 'm');
        for (std::int64_t i = 0; i < size / static_cast<std::int64_t>(block.size()); ++i) out << block;
    }
    peers::ModelStorePeer peer({root / "store", {}});
    auto waiter = std::make_shared<Waiter>();
    auto session = platform::HTTPDownloadSession::make({.identifier = "bench",
                                                        .directory = root / ".downloads",
                                                        .http = platform::HTTPSession::make({.label = "bench"}),
                                                        .delegate = waiter,
                                                        .delegateExecutor = concurrencykit::globalExecutor()});
    const long before = peakResidentKiB();
    for (auto _ : state) {
        session->resume(session->createTask(peer.baseURL() + "v1/big.bundle", "v1/big.bundle", size).identifier);
        waiter->wait();
        if (waiter->bytes != size) state.SkipWithError("short download");
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["peak_rss_rise_MiB"] = static_cast<double>(peakResidentKiB() - before) / 1024.0;
    session.reset();
    fs::remove_all(root);
}
BENCHMARK(BM_DownloadOneGiB)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
