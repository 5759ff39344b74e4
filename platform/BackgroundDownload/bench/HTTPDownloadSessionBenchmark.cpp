// Throughput of one large file from the model-store peer over loopback, and
// how much resident memory the transfer adds. The peer serves from a child
// process, as a real store would from elsewhere: its buffers are not ours.
// Goal: at least half the rate of the limit, the same bytes sent over plain
// loopback TCP by the same child and read by a plain loop here, measured in
// turns with the download (`tcp_bytes_per_second`; `of_tcp` is the
// download's rate over it); a resident rise of at most 32 MiB. Beside them:
// the download also writes every byte to a new file, which loopback TCP does
// not: the rates of writing the same bytes to a new file in the same folder
// through the page cache (`file_bytes_per_second`, `of_file`) and past it
// (`direct_file_bytes_per_second`, `of_direct_file`; 0 where the file system
// takes no direct writes), each taken in the same rounds as the download
// (`download_bytes_per_second`). Goal: `of_faster_file`, the download's rate
// over the faster of the two, at least 0.8. And it cannot outrun the store
// peer (the same file read from it by a plain loop, `store_bytes_per_second`,
// `of_store`). The delegate takes the file, as the model repository does.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    // Takes the file, as the model repository's staging does.
    void didFinishDownloading(const platform::DownloadTask& task, const fs::path& location) override {
        bytes = task.countOfBytesReceived;
        std::error_code error;
        fs::rename(location, kept, error);
    }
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
    fs::path kept;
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

int& rawPort() {
    static int port = 0;
    return port;
}

// The limit: `kSize` bytes over a plain loopback connection to the child, in
// seconds.
double rawTransferSeconds() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(rawPort()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto start = std::chrono::steady_clock::now();
    std::int64_t got = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        std::vector<char> buffer(1 << 20);
        for (ssize_t n; (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;) got += n;
    }
    ::close(fd);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return got == kSize ? seconds : 0;
}

// The store peer's own rate: the same file asked of it and read by a plain
// loop, without a file. The download cannot go faster than the peer serves.
double storeReadSeconds() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(storeURL().substr(storeURL().rfind(':') + 1))));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto start = std::chrono::steady_clock::now();
    std::int64_t got = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET /v1/big.bundle HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            std::vector<char> buffer(1 << 20);
            for (ssize_t n; (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;) got += n;
        }
    }
    ::close(fd);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return got >= kSize ? seconds : 0;
}

// The other limit: `kSize` bytes written to the new file `file`, in seconds.
// The caller removes the file.
double fileWriteSeconds(const fs::path& file) {
    std::vector<char> block(1 << 20, 'm');
    const auto start = std::chrono::steady_clock::now();
    std::int64_t written = 0;
    if (FILE* out = std::fopen(file.c_str(), "wb")) {
        while (written < kSize && std::fwrite(block.data(), 1, block.size(), out) == block.size()) written += static_cast<std::int64_t>(block.size());
        std::fclose(out);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return written == kSize ? seconds : 0;
}

// The same bytes written past the page cache (O_DIRECT), in seconds; 0 where
// the file system refuses direct writes.
double directFileWriteSeconds(const fs::path& folder) {
    const fs::path file = folder / "direct-write-limit";
    constexpr std::size_t kBlock = 1 << 20;
    void* block = std::aligned_alloc(4096, kBlock);
    std::memset(block, 'm', kBlock);
    const auto start = std::chrono::steady_clock::now();
    std::int64_t written = 0;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_DIRECT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        while (written < kSize && ::pwrite(fd, block, kBlock, written) == static_cast<ssize_t>(kBlock)) written += static_cast<std::int64_t>(kBlock);
        ::close(fd);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::free(block);
    std::error_code error;
    fs::remove(file, error);
    return written == kSize ? seconds : 0;
}

// In the child: sends `kSize` bytes to every connection on `listener`.
void serveRaw(int listener) {
    std::vector<char> block(1 << 20, 'm');
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        for (std::int64_t sent = 0; sent < kSize;) {
            const auto want = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(block.size()), kSize - sent));
            const ssize_t n = ::send(fd, block.data(), want, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += n;
        }
        ::close(fd);
    }
}

// The middle of `values` (0 for none).
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Each iteration is a round of the download and its two file references,
// taken in turn, the order turned by one each round. How fast a fresh write
// into the page cache goes depends on what the memory went through just
// before (pages freed a moment ago are still the guest's; a few seconds later
// a virtual machine may have handed them back to its host and takes a fault
// for each again), so one fixed order would give one of them the same lucky
// or unlucky state every time. Every file is removed as soon as its rate is
// taken, so that none is measured beside another's pages; the rates given
// are each one's median over the rounds.
void BM_DownloadOneGiB(benchmark::State& state) {
    const fs::path root = benchRoot();
    const std::int64_t size = kSize;
    auto waiter = std::make_shared<Waiter>();
    auto session = platform::HTTPDownloadSession::make({.identifier = "bench",
                                                        .directory = root / ".downloads",
                                                        .http = platform::HTTPSession::make({.label = "bench"}),
                                                        .delegate = waiter,
                                                        .delegateExecutor = concurrencykit::globalExecutor()});
    waiter->kept = root / ".downloads" / "taken";
    const long before = peakResidentKiB();
    const double bytes = static_cast<double>(size);
    const auto rate = [&](double seconds) { return seconds > 0 ? bytes / seconds : 0; };
    std::vector<double> download, file, direct, tcp, store;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int turn = 0; turn < 3; ++turn) {
            switch ((round + turn) % 3) {
                case 0: {
                    state.ResumeTiming();
                    const auto start = std::chrono::steady_clock::now();
                    session->resume(session->createTask(storeURL() + "v1/big.bundle", "v1/big.bundle", size).identifier);
                    waiter->wait();
                    download.push_back(rate(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()));
                    state.PauseTiming();
                    if (waiter->bytes != size) state.SkipWithError("short download");
                    fs::remove(waiter->kept);
                    break;
                }
                case 1: {
                    const fs::path bufferedFile = root / ".downloads" / "write-limit";
                    file.push_back(rate(fileWriteSeconds(bufferedFile)));
                    fs::remove(bufferedFile);
                    break;
                }
                case 2: direct.push_back(rate(directFileWriteSeconds(root / ".downloads"))); break;
            }
        }
        tcp.push_back(rate(rawTransferSeconds()));
        store.push_back(rate(storeReadSeconds()));
        ++round;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["peak_rss_rise_MiB"] = static_cast<double>(peakResidentKiB() - before) / 1024.0;
    const double downloadRate = median(download);
    const auto of = [&](double reference) { return reference > 0 ? downloadRate / reference : 0; };
    state.counters["download_bytes_per_second"] = downloadRate;
    state.counters["tcp_bytes_per_second"] = median(tcp);
    state.counters["of_tcp"] = of(median(tcp));
    state.counters["file_bytes_per_second"] = median(file);
    state.counters["of_file"] = of(median(file));
    state.counters["direct_file_bytes_per_second"] = median(direct);
    state.counters["of_direct_file"] = of(median(direct));
    state.counters["of_faster_file"] = of(std::max(median(file), median(direct)));
    state.counters["store_bytes_per_second"] = median(store);
    state.counters["of_store"] = of(median(store));
    session.reset();
    fs::remove_all(root / ".downloads");
}
BENCHMARK(BM_DownloadOneGiB)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();

// Serves the store until the parent closes `hold`; tells the parent its address through `report`.
[[noreturn]] void serveStore(int argc, char** argv, int report, int hold, int rawListener) {
    std::thread(serveRaw, rawListener).detach();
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
    const int rawListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(rawListener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(rawListener, 4) != 0 ||
            ::getsockname(rawListener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return 1;
        rawPort() = ntohs(address.sin_port);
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
        serveStore(argc, argv, report[1], hold[0], rawListener);
    }
    ::close(rawListener);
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
