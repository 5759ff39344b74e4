// The tap hand-over (from a finished 0.1 s write to `deliver` on "audio.tap")
// and 10 ms of 48 kHz stereo through the processing unit's default connection.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <semaphore>
#include <thread>
#include <vector>

#include "AudioEngineCore/ProcessingUnit.h"
#include "AudioEngineCore/Tap.h"
#include "ConcurrencyKit/TaskHandle.h"

using namespace lumora::audioenginecore;
using namespace lumora::platform::audio;
using lumora::audioutils::SampleBufferView;
using Clock = std::chrono::steady_clock;

// Timing is manual: the clock starts just before `write`, and the tap's own callback takes the end
// time, so the wake-up of this thread after the delivery is not counted.
static void tapHandOver(benchmark::State& state) {
    const AudioFormat mono16(CommonFormat::float32, 16000, 1, false);
    auto thread = std::make_shared<lumora::audioutils::AudioThread>("audio.tap");
    auto group = std::make_shared<TapGroup>();
    TapStream stream(mono16, 1600, 6400, group, thread, loggers::audio());
    // Holds at most one signal, which fits because the loop waits for each delivery before it
    // writes again. It relies on one write causing one delivery.
    std::binary_semaphore delivered(0);
    std::atomic<Clock::rep> deliveredAt{0};
    group->update({std::make_shared<Tap>("bench", std::nullopt,
                                         [&](const PCMBuffer&, const AudioTime&) {
                                             // Stored before the release, so the loop reads the
                                             // time of this delivery once `acquire` returns.
                                             deliveredAt = Clock::now().time_since_epoch().count();
                                             delivered.release();
                                         })},
                  mono16, 1600);
    // 1600 samples at 16000 Hz make the 0.1 s block; as 4-byte floats they fill 6400 bytes.
    std::vector<float> samples(1600, 0.1F);
    AudioBuffer buffer{1, 1600 * 4, samples.data()};
    BufferList list{1, &buffer};
    AudioTimeStamp time;
    std::vector<double> latencies;
    for (auto _ : state) {
        const auto start = Clock::now();
        stream.write(SampleBufferView(&list, 1600, &time, mono16.streamDescription()));
        delivered.acquire();
        // `deliveredAt` holds raw ticks since the clock's epoch, so the start is reduced to the
        // same form before subtracting. Both readings must come from the same clock.
        const auto elapsed = Clock::duration(deliveredAt.load()) - start.time_since_epoch();
        latencies.push_back(std::chrono::duration<double, std::micro>(elapsed).count());
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
    // Percentiles are read by position, which needs sorted values. With 2000 iterations p50 is
    // element 1000 and p95 is element 2000 * 95 / 100 = 1900; multiplying first keeps the integer
    // division from yielding zero.
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        state.counters["p50_us"] = latencies[latencies.size() / 2];
        state.counters["p95_us"] = latencies[latencies.size() * 95 / 100];
    }
}
BENCHMARK(tapHandOver)->UseManualTime()->Iterations(2000);

static void processingUnitTenMilliseconds(benchmark::State& state) {
    // Declared ahead of the unit so that it is destroyed after it, since the unit keeps the
    // worker's address.
    AudioWorker worker;
    VoiceProcessingUnit unit(BusKind::input, BusKind::output, TapBlock(std::chrono::milliseconds(100)),
                             std::make_shared<lumora::audioutils::AudioThread>("audio.tap"), loggers::voiceProcessing(), worker);
    // The detach closure is dropped, which leaves the tap attached for the whole run. This job is
    // queued ahead of the preparation below and so runs first.
    unit.attach(std::make_shared<Tap>("bench", std::nullopt, [](const PCMBuffer&, const AudioTime&) {}));
    const AudioFormat bus(CommonFormat::float32, 48000, 2, false);
    std::optional<AudioConsumerBlock> capture, reference;
    // Preparation happens on the worker, and blocking until it ends keeps the captured locals
    // valid and both blocks filled before the loop dereferences them.
    lumora::concurrencykit::runBlocking(worker.submit([&] {
        auto [c, r] = unit.unit()->activeConsumers();
        capture = c->prepare(bus, 480);
        reference = r->prepare(bus, 480);
        unit.unit()->configureProcessors(SessionConfiguration{});
    }).value());
    std::vector<float> left(480), right(480);
    // A sine of amplitude 0.2 advancing 0.05 radians per sample, about 382 Hz at 48 kHz, identical
    // in both channels.
    for (std::size_t i = 0; i < 480; ++i) left[i] = right[i] = 0.2F * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    // The format is not interleaved, so each channel has a buffer of its own, 480 * 4 = 1920 bytes
    // long.
    AudioBuffer buffers[] = {{1, 480 * 4, left.data()}, {1, 480 * 4, right.data()}};
    BufferList list{2, buffers};
    AudioTimeStamp time;
    for (auto _ : state) {
        SampleBufferView view(&list, 480, &time, bus.streamDescription());
        // Each iteration feeds one block to both sides. 480 frames at 48 kHz last 10 ms, so the
        // reported time can be read directly against that budget.
        reference->receive(view);
        capture->receive(view);
    }
}
BENCHMARK(processingUnitTenMilliseconds);
