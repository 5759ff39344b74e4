// Tap latency on the private PipeWire daemon: from the host time of a 0.1 s tap
// block's last frame to the moment the tap thread delivers it. The goal is a
// p95 under one quantum + 5 ms. Reported in milliseconds as p50/p95/p99, with
// the quantum and the goal beside them.
//
// The block's time comes from the stream's clock and the delivery's from the
// host's; in some runs the stream's stamps are one quantum ahead of the host
// clock, and every block seemed to arrive before it was captured. No block can,
// so when one seems to, the stamps of the run are taken as late by the whole
// quanta that make every latency at least 0 (`stamp_correction_ms`).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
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
#include "tests/support/Percentile.h"

using namespace lumora::audioenginebackend;
using namespace lumora::platform::audio;
using namespace std::chrono_literals;
using lumora::audioenginecore::AudioWorker;
using lumora::audioenginecore::BusKind;
using lumora::testsupport::percentile;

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
    double correctionMs = 0;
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
            const double raw = static_cast<double>(*delay) / 1e6;
            if (raw + correctionMs < 0) {
                // No quantum known: the smallest correction that will do.
                correctionMs = quantumMs > 0 ? std::ceil(-raw / quantumMs) * quantumMs : -raw;
            }
            milliseconds.push_back(raw);
            state.SetIterationTime((raw + correctionMs) / 1e3);
        }
        onWorker([&] { backend.reset(); });
        onWorker([] {});
        if (stalled) state.SkipWithError("the input bus delivered no tap block within 5 s");
    }
    for (double& value : milliseconds) value += correctionMs;
    state.counters["stamp_correction_ms"] = correctionMs;
    state.counters["p50_ms"] = percentile(milliseconds, 0.50);
    state.counters["p95_ms"] = percentile(milliseconds, 0.95);
    state.counters["p99_ms"] = percentile(milliseconds, 0.99);
    state.counters["quantum_ms"] = quantumMs;
    state.counters["goal_ms"] = quantumMs + 5.0;
}
// 50 blocks of 0.1 s: five seconds of capture.
BENCHMARK(TapBlockLatency)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace
