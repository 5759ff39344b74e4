// Tap latency on the private PipeWire daemon: from the host time of a 0.1 s tap
// block's last frame to the moment the tap thread delivers it. The goal is a
// p95 under one quantum + 5 ms. Reported in milliseconds as p50/p95/p99, with
// the quantum and the goal beside them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "Audio/PipeWireAudioHardware.h"
#include "AudioEngineBackendMacOS/AudioBackend.h"
#include "AudioEngineBackendMacOS/testing/PipeWireBackend.h"
#include "AudioEngineCore/EngineModel.h"
#include "AudioUtils/AudioThread.h"
#include "ConcurrencyKit/Continuation.h"
#include "tests/peers/pipewire/PipeWirePeer.h"

using namespace lumora::audioenginebackend;
using namespace lumora::platform::audio;
using namespace std::chrono_literals;
using lumora::audioenginecore::AudioWorker;
using lumora::audioenginecore::BusKind;

namespace {

// Delays of delivered blocks, in nanoseconds, handed from the tap thread.
class Deliveries {
public:
    void add(std::int64_t delay) {
        {
            std::lock_guard lock(mutex_);
            delays_.push_back(delay);
        }
        ready_.notify_one();
    }
    // The next delay, or nothing when no block came within the bound.
    std::optional<std::int64_t> next() {
        std::unique_lock lock(mutex_);
        if (!ready_.wait_for(lock, 5s, [&] { return !delays_.empty(); })) return std::nullopt;
        const auto delay = delays_.front();
        delays_.pop_front();
        return delay;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::int64_t> delays_;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

void TapBlockLatency(benchmark::State& state) {
    std::string whyNot;
    auto peer = lumora::testing::PipeWirePeer::start(whyNot);
    if (!peer) return state.SkipWithError(("no private PipeWire daemon: " + whyNot).c_str());
    auto hardware = PipeWireAudioHardware::connect({}, whyNot);
    if (!hardware) return state.SkipWithError(whyNot.c_str());
    Deliveries deliveries;
    auto tap = std::make_shared<lumora::audioenginecore::Tap>(
        "latency", std::nullopt, [&deliveries](const PCMBuffer& block, const AudioTime& time) {
            const auto now = static_cast<std::int64_t>(hostTimeNow());
            if (!time.hostTimeValid || time.sampleRate <= 0 || block.frameLength() == 0) return;
            const auto lastFrame = static_cast<std::int64_t>(time.hostTime) +
                                   static_cast<std::int64_t>((block.frameLength() - 1) * 1e9 / time.sampleRate);
            deliveries.add(now - lastFrame);
        });
    AudioWorker worker;
    auto onWorker = [&](std::function<void()> body) {
        lumora::concurrencykit::runBlocking(worker.perform(std::move(body)).value());
    };
    std::vector<double> milliseconds;
    double quantumMs = 0;
    {
        auto backend = lumora::audioenginebackend::testing::makePipeWireBackend(hardware, worker);
        Configuration target;
        target.input = BusMode::active;
        target.graph.buses[BusKind::input].taps = {tap};
        onWorker([&] { backend->apply(target, {}); });
        const auto timing = backend->sessionState().timing;
        if (timing.sampleRate > 0) quantumMs = 1000.0 * timing.bufferFrames / timing.sampleRate;
        // The first block waits for the stream to start: not a steady-state figure.
        bool stalled = !deliveries.next().has_value();
        for (auto _ : state) {
            if (stalled) break;
            const auto delay = deliveries.next();
            if (!delay) {
                stalled = true;
                break;
            }
            milliseconds.push_back(static_cast<double>(*delay) / 1e6);
            state.SetIterationTime(static_cast<double>(*delay) / 1e9);
        }
        onWorker([&] { backend.reset(); });
        onWorker([] {});
        if (stalled) state.SkipWithError("the input bus delivered no tap block within 5 s");
    }
    state.counters["p50_ms"] = percentile(milliseconds, 0.50);
    state.counters["p95_ms"] = percentile(milliseconds, 0.95);
    state.counters["p99_ms"] = percentile(milliseconds, 0.99);
    state.counters["quantum_ms"] = quantumMs;
    state.counters["goal_ms"] = quantumMs + 5.0;
}
// 50 blocks of 0.1 s: five seconds of capture.
BENCHMARK(TapBlockLatency)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace
