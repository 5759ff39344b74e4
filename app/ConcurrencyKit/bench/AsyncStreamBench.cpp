// Latency of one AsyncStream element from `yield` on the producer's thread to
// the waiting consumer task running again on another executor.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/TaskHandle.h"

using namespace lumora::concurrencykit;

namespace {

using SteadyClock = std::chrono::steady_clock;

std::int64_t nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch()).count();
}

double percentile(std::vector<double> samples, double fraction) {
    if (samples.empty()) return 0;
    auto at = samples.begin() + static_cast<std::ptrdiff_t>(fraction * static_cast<double>(samples.size() - 1));
    std::nth_element(samples.begin(), at, samples.end());
    return *at;
}

// Arg 0: the consumer's executor has a thread of its own; arg 1: it is a
// serial executor on the global pool.
void BM_AsyncStreamHandOverLatency(benchmark::State& state) {
    auto consumerExecutor = state.range(0) == 0 ? SerialExecutor::makeWithThread("bench.consumer")
                                                : SerialExecutor::make("bench.consumer");
    auto [stream, continuation] = makeStream<std::int64_t>();
    std::atomic<std::int64_t> latency{0};
    std::atomic<std::uint64_t> resumed{0};
    // The task writes to `latency` and `resumed` on this stack frame, so it has to end before the
    // function returns.
    auto consumer = spawn(consumerExecutor, [stream = std::move(stream), &latency, &resumed]() mutable -> Task<void> {
        while (auto sentAt = co_await stream.next()) {
            // Stored before the release increment of `resumed`; the producer's acquire load of
            // that count is what makes this relaxed store visible to it.
            latency.store(nowNanoseconds() - *sentAt, std::memory_order_relaxed);
            resumed.fetch_add(1, std::memory_order_release);
        }
    });

    std::vector<double> samples;
    samples.reserve(100000);
    std::uint64_t yielded = 0;
    for (auto _ : state) {
        // Give the consumer time to park in next() and its thread to go idle,
        // so every element meets a waiting consumer.
        const auto settle = SteadyClock::now() + std::chrono::microseconds(50);
        while (SteadyClock::now() < settle) {
        }
        // The element is its own send time, read just before the hand-over.
        continuation.yield(nowNanoseconds());
        ++yielded;
        // One element is in flight at a time, so the latency read next belongs to the element just
        // sent.
        while (resumed.load(std::memory_order_acquire) < yielded) {
        }
        const double seconds = static_cast<double>(latency.load(std::memory_order_relaxed)) * 1e-9;
        // Only the hand-over is reported as the iteration's time; the settling wait is left out.
        state.SetIterationTime(seconds);
        samples.push_back(seconds * 1e6);
    }
    // The consumer's loop ends only when next() gives nothing, so the stream is finished before
    // the wait for the task.
    continuation.finish();
    runBlocking(consumer.value());

    state.counters["median_us"] = percentile(samples, 0.5);
    state.counters["p90_us"] = percentile(samples, 0.9);
    state.counters["p99_us"] = percentile(samples, 0.99);
}

// The floor under the figure above: waking an idle thread blocked on a
// condition variable, with no task machinery at all.
void BM_ThreadWakeLatency(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable wake;
    std::int64_t sentAt = 0;
    bool ready = false;
    bool stop = false;
    std::atomic<std::int64_t> latency{0};
    std::atomic<std::uint64_t> resumed{0};
    std::thread waiter([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            // The predicate covers spurious wakeups and a notify that comes before the wait has
            // begun.
            wake.wait(lock, [&] { return ready || stop; });
            if (stop) return;
            // Cleared under the lock, so each send is counted once.
            ready = false;
            latency.store(nowNanoseconds() - sentAt, std::memory_order_relaxed);
            resumed.fetch_add(1, std::memory_order_release);
        }
    });
    std::vector<double> samples;
    samples.reserve(100000);
    std::uint64_t sent = 0;
    for (auto _ : state) {
        const auto settle = SteadyClock::now() + std::chrono::microseconds(50);
        while (SteadyClock::now() < settle) {
        }
        {
            // The stamp is taken under the lock, so the figure includes unlocking and the notify
            // call as well as the wake itself.
            std::lock_guard lock(mutex);
            sentAt = nowNanoseconds();
            ready = true;
        }
        wake.notify_one();
        ++sent;
        while (resumed.load(std::memory_order_acquire) < sent) {
        }
        const double seconds = static_cast<double>(latency.load(std::memory_order_relaxed)) * 1e-9;
        state.SetIterationTime(seconds);
        samples.push_back(seconds * 1e6);
    }
    {
        // Set under the mutex, so the waiter cannot miss it between testing its predicate and
        // blocking.
        std::lock_guard lock(mutex);
        stop = true;
    }
    wake.notify_one();
    waiter.join();
    state.counters["median_us"] = percentile(samples, 0.5);
    state.counters["p90_us"] = percentile(samples, 0.9);
    state.counters["p99_us"] = percentile(samples, 0.99);
}

}  // namespace

// Each repetition calls the function anew with its own samples, so a percentile counter covers
// 20000 of them and the report aggregates the five results.
BENCHMARK(BM_ThreadWakeLatency)
    ->UseManualTime()
    ->Iterations(20000)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_AsyncStreamHandOverLatency)
    ->ArgName("pool")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(20000)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
