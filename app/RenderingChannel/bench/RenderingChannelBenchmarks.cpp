// Encode → frame → send → reassemble → decode over a real socket pair, both
// ways, and the cost of framing one second of speech.
#include <benchmark/benchmark.h>

#include <sys/socket.h>

#include <memory>
#include <vector>

#include "ConcurrencyKit/TaskHandle.h"
#include "RenderingChannel/FrameAccumulator.h"
#include "RenderingChannel/MessageChannel.h"
#include "RenderingProtocol/RenderingCommand.h"
#include "RenderingProtocol/RenderingEvent.h"
#include "RenderingProtocol/SpeechCommand.h"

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

// Frames per second one way: a batch sent back to back, all received and
// decoded on the other side.
template <class Sender, class Inbound, class Message>
void sendBatches(benchmark::State& state, Sender& sender, Inbound& inbound, const Message& message) {
    const int batch = 1000;
    for (auto _ : state) {
        ck::runBlocking([&]() -> ck::Task<void> {
            for (int i = 0; i < batch; ++i) co_await sender.send(message);
            for (int i = 0; i < batch; ++i) benchmark::DoNotOptimize(co_await inbound.next());
        });
    }
    state.SetItemsProcessed(state.iterations() * batch);
}

void HostToRendererFrames(benchmark::State& state) {
    Link link;
    sendBatches(state, *link.host, link.rendererInbound, pointer);
}
BENCHMARK(HostToRendererFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

void RendererToHostFrames(benchmark::State& state) {
    Link link;
    sendBatches(state, *link.renderer, link.hostInbound, progress);
}
BENCHMARK(RendererToHostFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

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
