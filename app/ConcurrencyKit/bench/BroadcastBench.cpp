// Sustained hand-over through a Broadcast: one producer thread, two
// subscribers reading on their own executor threads, 640-byte values; goal
// at least 1 M values a second to both, on a quiet machine and with every
// core busy (load:1). Beside it, in the same run, the limit: a ring of the
// same size that a producer and two readers hand over through by spinning
// (`ring_per_second`; `of_ring` is the delivered rate over it).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "ConcurrencyKit/Broadcast.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "tests/support/BackgroundLoad.h"

using namespace lumora::concurrencykit;

namespace {

struct Payload {
    std::uint64_t sequence = 0;
    std::array<std::byte, 632> bytes{};
};
static_assert(sizeof(Payload) == 640);

constexpr std::int64_t kCapacity = 64;  // as the call's audio hand-overs use

struct alignas(64) Reader {
    std::atomic<std::uint64_t> received{0};
    std::atomic<std::uint64_t> outOfOrder{0};
};

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// The spinning ring: a slot per position, published by one counter, the
// producer never more than a ring ahead of the slower reader. Values per
// second over `seconds` of hand-over.
double spinningRingRate(double seconds) {
    struct alignas(64) Counter {
        std::atomic<std::uint64_t> value{0};
    };
    std::array<Payload, kCapacity> ring{};
    Counter published;
    std::array<Counter, 2> taken;
    std::atomic<bool> stop{false};
    auto reader = [&](Counter& mine) {
        std::uint64_t next = 0;
        Payload copy;
        while (!stop.load(std::memory_order_relaxed)) {
            if (published.value.load(std::memory_order_acquire) <= next) {
                cpuRelax();
                continue;
            }
            copy = ring[next % kCapacity];
            benchmark::DoNotOptimize(copy);
            mine.value.store(++next, std::memory_order_release);
        }
    };
    std::thread a(reader, std::ref(taken[0]));
    std::thread b(reader, std::ref(taken[1]));
    Payload payload;
    std::uint64_t sent = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    while ((sent & 1023) != 0 || std::chrono::steady_clock::now() < end) {
        while (sent - std::min(taken[0].value.load(std::memory_order_acquire), taken[1].value.load(std::memory_order_acquire)) >=
               static_cast<std::uint64_t>(kCapacity))
            cpuRelax();
        payload.sequence = sent;
        ring[sent % kCapacity] = payload;
        published.value.store(++sent, std::memory_order_release);
    }
    while (std::min(taken[0].value.load(), taken[1].value.load()) < sent) cpuRelax();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stop = true;
    a.join();
    b.join();
    return static_cast<double>(sent) / elapsed;
}

// Arg 1: the producer keeps within one ring of the slower subscriber, so
// nothing is lost and the rate is the sustained delivery rate to both.
// Arg 0: the producer runs free; subscribers that fall behind lose values,
// and the counters tell how many each one really got.
void BM_Broadcast640TwoSubscribers(benchmark::State& state) {
    const bool paced = state.range(0) != 0;
    lumora::testsupport::BackgroundLoad load(state.range(1) != 0);
    // Once per variant: the benchmark's function runs several times.
    static double ringRates[2][2] = {};
    double& ringRate = ringRates[paced][state.range(1) != 0];
    if (ringRate == 0) ringRate = spinningRingRate(0.5);
    auto broadcast = Broadcast<Payload>::make(kCapacity);
    std::array<Reader, 2> readers;
    std::array<std::shared_ptr<SerialExecutor>, 2> executors;  // kept: a released executor sends its tasks elsewhere
    std::array<TaskHandle<void>, 2> handles;
    for (std::size_t i = 0; i < readers.size(); ++i) {
        executors[i] = SerialExecutor::makeWithThread("bench.reader." + std::to_string(i));
        handles[i] = spawn(executors[i], [updates = broadcast->subscribe(), &reader = readers[i]]() -> Task<void> {
            std::uint64_t expected = 0;
            std::uint64_t count = 0;
            while (auto value = co_await updates->next()) {
                if (value->sequence < expected) reader.outOfOrder.fetch_add(1, std::memory_order_relaxed);
                expected = value->sequence + 1;
                reader.received.store(++count, std::memory_order_release);
            }
        });
    }
    auto slowest = [&] {
        return std::min(readers[0].received.load(std::memory_order_acquire),
                        readers[1].received.load(std::memory_order_acquire));
    };

    Payload payload;
    std::uint64_t sent = 0;
    const auto loopStart = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (paced) {
            while (sent - slowest() >= static_cast<std::uint64_t>(kCapacity)) cpuRelax();
        }
        payload.sequence = sent++;
        broadcast->send(payload);
    }
    const double loopSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - loopStart).count();

    // Let the readers take what is still in the ring, then stop them.
    auto previous = slowest();
    for (int quiet = 0; quiet < 20 && slowest() < sent;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        auto now = slowest();
        quiet = now == previous ? quiet + 1 : 0;
        previous = now;
    }
    for (auto& handle : handles) handle.cancel();
    for (auto& handle : handles) runBlocking(handle.value());

    state.SetItemsProcessed(static_cast<std::int64_t>(sent));
    const double a = static_cast<double>(readers[0].received.load());
    const double b = static_cast<double>(readers[1].received.load());
    state.counters["received_a"] = benchmark::Counter(a);
    state.counters["received_b"] = benchmark::Counter(b);
    state.counters["delivered_a_per_second"] = benchmark::Counter(a, benchmark::Counter::kIsRate);
    state.counters["delivered_b_per_second"] = benchmark::Counter(b, benchmark::Counter::kIsRate);
    state.counters["out_of_order"] =
        benchmark::Counter(static_cast<double>(readers[0].outOfOrder.load() + readers[1].outOfOrder.load()));
    state.counters["ring_per_second"] = ringRate;
    state.counters["spinners"] = load.spinners();
    // The benchmark's own rates divide by the loop's time, as this does.
    state.counters["of_ring"] = loopSeconds > 0 && ringRate > 0 ? std::min(a, b) / loopSeconds / ringRate : 0;
}

// The cost of one send plus one receive that finds its value already there,
// on one thread: the path a subscriber that keeps up takes for every value.
void BM_Broadcast640SendThenReceive(benchmark::State& state) {
    auto broadcast = Broadcast<Payload>::make(kCapacity);
    auto updates = broadcast->subscribe();
    runBlocking([&]() -> Task<void> {
        Payload payload;
        for (auto _ : state) {
            payload.sequence++;
            broadcast->send(payload);
            auto value = co_await updates->next();
            benchmark::DoNotOptimize(value);
        }
    });
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_Broadcast640SendThenReceive);

BENCHMARK(BM_Broadcast640TwoSubscribers)
    ->ArgNames({"paced", "load"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->UseRealTime()
    ->MinTime(1.0)
    ->Unit(benchmark::kMillisecond);
