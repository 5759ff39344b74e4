// Microphone block to voice socket: 1,600-frame blocks (0.1 s at 16 kHz)
// go into the outgoing tap's delivery closure at real-time pace, one every
// 100 ms, and travel through the 64-slot uplink broadcast, the voice
// transport and its frame serializer over loopback to the voice-agent peer.
// Measured from the moment a block is complete (handed to the tap) to its
// arrival at the peer; the goal is at most 30 ms at p95. p50/p95/p99 are
// reported as counters.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <thread>
#include <vector>

#include "ConcurrencyKit/Executor.h"
#include "Core/Conversation/ConversationAudioController.h"
#include "PipecatTransportWebsocket/WebSocketTransport.h"
#include "WebSocket/URLSessionWebSocket.h"
#include "WebSocketTask/QtWebSocketSession.h"
#include "tests/peers/voiceagent/VoiceAgentPeer.h"

namespace {

using namespace lumora;
namespace ck = concurrencykit;
namespace ptw = pipecattransportwebsocket;
namespace pa = platform::audio;
using Clock = std::chrono::steady_clock;

constexpr int kBlockFrames = 1600;
constexpr int kBlocks = 50;

double percentile(std::vector<double> samples, double fraction) {
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(samples.size())))];
}

// Block `index` of a spoken-level tone; its first two samples carry the index,
// so the peer's copy can be matched to the moment it was handed over.
void fill(pa::PCMBuffer& buffer, int index) {
    auto* samples = static_cast<std::int16_t*>((*buffer.mutableBufferList())[0].data);
    for (int i = 0; i < kBlockFrames; ++i) {
        const double t = static_cast<double>(index * kBlockFrames + i) / 16000;
        samples[i] = static_cast<std::int16_t>(std::lround(8000 * std::sin(2 * std::numbers::pi * 220 * t)));
    }
    samples[0] = static_cast<std::int16_t>(index & 0x7fff);
    samples[1] = static_cast<std::int16_t>(0x5a5a);
}

int indexOf(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() != kBlockFrames * 2) return -1;
    std::int16_t first = 0, mark = 0;
    std::memcpy(&first, bytes.data(), 2);
    std::memcpy(&mark, bytes.data() + 2, 2);
    return mark == 0x5a5a ? first : -1;
}

void BM_MicrophoneBlockToVoiceSocket(benchmark::State& state) {
    auto main = ck::SerialExecutor::makeWithThread("main");
    ck::setMainExecutor(main);
    {
        peers::VoiceAgentPeer agent;
        core::OutgoingAudioBroadcast uplink;
        auto transport = ptw::WebSocketTransport::make(
            [](const ptw::PipecatWebSocketTransportConnectionParams& params) -> std::shared_ptr<websocket::WebSocket> {
                http::URLRequest request(params.wsUrl);
                request.timeoutInterval = 60;
                return websocket::URLSessionWebSocket::make(request, platform::QtWebSocketSession::shared(),
                                                            websocket::URLSessionWebSocket::Keepalive::none());
            },
            uplink.link(), api::TokenDestinationPolicy{{}, true});
        ck::runBlocking(transport->connect(ptw::PipecatWebSocketTransportConnectionParams{agent.url("/ws"), "agent-token", {}}));
        ck::runBlocking(transport->setMicEnabled(true));

        const pa::AudioFormat format(pa::CommonFormat::int16, 16000, 1, true);
        auto tap = core::makeOutgoingAudioTap(uplink.publisher())();
        const auto deliver = tap->prepare(format, kBlockFrames).deliver;
        auto buffer = pa::PCMBuffer::make(format, kBlockFrames);
        buffer->setFrameLength(kBlockFrames);

        std::vector<Clock::time_point> handedOver;
        auto due = Clock::now();
        for (auto _ : state) {
            const int index = static_cast<int>(handedOver.size());
            fill(*buffer, index);
            std::this_thread::sleep_until(due);  // the block's last frame is captured now
            due += std::chrono::milliseconds(100);
            handedOver.push_back(Clock::now());
            deliver(*buffer, pa::AudioTime{});
        }

        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (agent.audio().size() < handedOver.size() && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::vector<double> millis;
        for (const auto& frame : agent.audio()) {
            const int index = indexOf(frame.bytes);
            if (index < 0 || index >= static_cast<int>(handedOver.size())) continue;
            millis.push_back(std::chrono::duration<double, std::milli>(frame.arrived - handedOver[index]).count());
        }
        if (millis.size() != handedOver.size()) {
            state.SkipWithError("not every block reached the voice-agent peer");
        } else {
            state.counters["p50_ms"] = percentile(millis, 0.50);
            state.counters["p95_ms"] = percentile(millis, 0.95);
            state.counters["p99_ms"] = percentile(millis, 0.99);
        }
        ck::runBlocking([](std::shared_ptr<ptw::WebSocketTransport> t) -> ck::Task<void> {
            co_await ck::on(ck::mainExecutor());
            t->release();
        }(transport));
    }
    ck::setMainExecutor(nullptr);
}
BENCHMARK(BM_MicrophoneBlockToVoiceSocket)->Unit(benchmark::kMillisecond)->Iterations(kBlocks)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The web-socket session and the peer's server want an application object.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
