// Throughput of one large file from the model-store peer over loopback, and
// how much resident memory the transfer adds. The peer serves from a child
// process, as a real store would from elsewhere: its buffers are not ours.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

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

constexpr std::int64_t kSize = 1LL << 30;

// Named by the parent's process id, for the child too.
const fs::path& benchRoot() {
    static const fs::path root = fs::temp_directory_path() / ("download-bench-" + std::to_string(::getpid()));
    return root;
}
std::string& storeURL() {
    static std::string url;
    return url;
}

void BM_DownloadOneGiB(benchmark::State& state) {
    const fs::path root = benchRoot();
    const std::int64_t size = kSize;
    auto waiter = std::make_shared<Waiter>();
    auto session = platform::HTTPDownloadSession::make({.identifier = "bench",
                                                        .directory = root / ".downloads",
                                                        .http = platform::HTTPSession::make({.label = "bench"}),
                                                        .delegate = waiter,
                                                        .delegateExecutor = concurrencykit::globalExecutor()});
    const long before = peakResidentKiB();
    for (auto _ : state) {
        session->resume(session->createTask(storeURL() + "v1/big.bundle", "v1/big.bundle", size).identifier);
        waiter->wait();
        if (waiter->bytes != size) state.SkipWithError("short download");
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["peak_rss_rise_MiB"] = static_cast<double>(peakResidentKiB() - before) / 1024.0;
    session.reset();
    fs::remove_all(root / ".downloads");
}
BENCHMARK(BM_DownloadOneGiB)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Serves the store until the parent closes `hold`; tells the parent its address through `report`.
[[noreturn]] void serveStore(int argc, char** argv, int report, int hold) {
    QCoreApplication application(argc, argv);
    peers::ModelStorePeer peer({benchRoot() / "store", {}});
    const std::string url = peer.baseURL();
    if (::write(report, url.data(), url.size()) != static_cast<ssize_t>(url.size())) std::_Exit(1);
    ::close(report);
    char byte;
    while (::read(hold, &byte, 1) > 0) {
    }
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path root = benchRoot();
    fs::create_directories(root / "store" / "v1");
    {
        std::ofstream out(root / "store" / "v1" / "big.bundle", std::ios::binary);
        std::string block(1 << 20, 'm');
        for (std::int64_t i = 0; i < kSize / static_cast<std::int64_t>(block.size()); ++i) out << block;
    }
    // Forked before any thread exists.
    int report[2];
    int hold[2];
    if (::pipe(report) != 0 || ::pipe(hold) != 0) return 1;
    const pid_t child = ::fork();
    if (child < 0) return 1;
    if (child == 0) {
        ::close(report[0]);
        ::close(hold[1]);
        serveStore(argc, argv, report[1], hold[0]);
    }
    ::close(report[1]);
    ::close(hold[0]);
    char buffer[256];
    std::string url;
    for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;) url.append(buffer, static_cast<std::size_t>(got));
    ::close(report[0]);
    if (url.empty()) return 1;
    storeURL() = url;

    int status = 0;
    {
        QCoreApplication application(argc, argv);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    ::close(hold[1]);
    ::waitpid(child, &status, 0);
    fs::remove_all(root);
    return 0;
}
