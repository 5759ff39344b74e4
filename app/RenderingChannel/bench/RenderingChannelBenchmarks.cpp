// Encode → frame → send → reassemble → decode over a real socket pair, both
// ways, and the cost of framing one second of speech. Goal: at least 10k
// frames a second each way, on a quiet machine and with every core busy
// (load:1). Beside it, in the same run, the limit: the same frames written
// one `send` each and read back in 64 KiB chunks by a plain thread on a plain
// socket pair (`socketpair_per_second`; `of_socketpair` is the channel's rate
// over it).
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "ConcurrencyKit/TaskHandle.h"
#include "RenderingChannel/FrameAccumulator.h"
#include "RenderingChannel/MessageChannel.h"
#include "RenderingProtocol/RenderingCommand.h"
#include "RenderingProtocol/RenderingEvent.h"
#include "RenderingProtocol/SpeechCommand.h"
#include "tests/support/BackgroundLoad.h"

namespace {

using namespace lumora;
namespace ck = concurrencykit;
namespace rp = renderingprotocol;
using HostChannel = renderingchannel::MessageChannel<rp::RenderingCommand, rp::RenderingEvent>;
using RendererChannel = renderingchannel::MessageChannel<rp::RenderingEvent, rp::RenderingCommand>;

struct Link {
    std::shared_ptr<HostChannel> host;
    std::shared_ptr<RendererChannel> renderer;
    ck::AsyncStream<rp::RenderingEvent> hostInbound;
    ck::AsyncStream<rp::RenderingCommand> rendererInbound;

    Link() {
        int fds[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
        host = std::make_shared<HostChannel>(fds[0], "host");
        renderer = std::make_shared<RendererChannel>(fds[1], "renderer");
        hostInbound = host->takeInbound();
        rendererInbound = renderer->takeInbound();
    }
};

const rp::RenderingCommand pointer = rp::renderingcommand::Pointer{{412.5f, 180.25f, 3, 2}};
const rp::RenderingEvent progress = rp::renderingevent::SceneDownloadProgress{{"character-42", 0.5f}};

// The limit: `frame` written `count` times, one send each, on a plain socket
// pair whose other end a plain thread reads. Frames per second.
double socketPairRate(const std::vector<std::uint8_t>& frame, int count) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    const std::size_t total = frame.size() * static_cast<std::size_t>(count);
    const auto start = std::chrono::steady_clock::now();
    std::thread reader([&] {
        std::vector<std::uint8_t> chunk(64 * 1024);
        for (std::size_t got = 0; got < total;) {
            const ssize_t n = ::recv(fds[1], chunk.data(), chunk.size(), 0);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
    });
    for (int i = 0; i < count; ++i) {
        for (std::size_t written = 0; written < frame.size();) {
            const ssize_t n = ::send(fds[0], frame.data() + written, frame.size() - written, MSG_NOSIGNAL);
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
    }
    reader.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(fds[0]);
    ::close(fds[1]);
    return seconds > 0 ? count / seconds : 0;
}

// Frames per second one way: a batch sent back to back, all received and
// decoded on the other side.
template <class Sender, class Inbound, class Message>
void sendBatches(benchmark::State& state, Sender& sender, Inbound& inbound, const Message& message) {
    const int batch = 1000;
    const std::string payload = Sender::encode(message);
    const auto frame = renderingchannel::makeFrame(std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
    double limitSeconds = 0;
    std::int64_t limitFrames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        ck::runBlocking([&]() -> ck::Task<void> {
            for (int i = 0; i < batch; ++i) co_await sender.send(message);
            for (int i = 0; i < batch; ++i) benchmark::DoNotOptimize(co_await inbound.next());
        });
        // The limit in turns with the channel, so both see the same machine.
        state.PauseTiming();
        const auto before = std::chrono::steady_clock::now();
        socketPairRate(frame, batch);
        limitSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
        limitFrames += batch;
        state.ResumeTiming();
    }
    const double all = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double channelRate = static_cast<double>(state.iterations() * batch) / std::max(all - limitSeconds, 1e-9);
    const double limitRate = limitSeconds > 0 ? static_cast<double>(limitFrames) / limitSeconds : 0;
    state.SetItemsProcessed(state.iterations() * batch);
    state.counters["socketpair_per_second"] = limitRate;
    state.counters["of_socketpair"] = limitRate > 0 ? channelRate / limitRate : 0;
}

void HostToRendererFrames(benchmark::State& state) {
    lumora::testsupport::BackgroundLoad load(state.range(0) != 0);
    Link link;
    sendBatches(state, *link.host, link.rendererInbound, pointer);
    state.counters["spinners"] = load.spinners();
}
BENCHMARK(HostToRendererFrames)->ArgName("load")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void RendererToHostFrames(benchmark::State& state) {
    lumora::testsupport::BackgroundLoad load(state.range(0) != 0);
    Link link;
    sendBatches(state, *link.renderer, link.hostInbound, progress);
    state.counters["spinners"] = load.spinners();
}
BENCHMARK(RendererToHostFrames)->ArgName("load")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame from `send` to the peer's `inbound`; the median is the figure.
void OneFrameLatency(benchmark::State& state) {
    Link link;
    for (auto _ : state) {
        ck::runBlocking([&]() -> ck::Task<void> {
            co_await link.host->send(pointer);
            benchmark::DoNotOptimize(co_await link.rendererInbound.next());
        });
    }
}
BENCHMARK(OneFrameLatency)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// One second of speech (24,000 samples) encoded and framed.
void FrameOneSecondOfSpeech(benchmark::State& state) {
    std::vector<float> samples(24'000);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i % 200) / 200.0f - 0.5f;
    for (auto _ : state) {
        const rp::RenderingCommand command = rp::renderingcommand::Speech{rp::makeAppend("speech-1", samples)};
        const std::string payload = HostChannel::encode(command);
        benchmark::DoNotOptimize(
            renderingchannel::makeFrame(std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size())));
    }
}
BENCHMARK(FrameOneSecondOfSpeech)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
