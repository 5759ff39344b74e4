// Sustained hand-over through a Broadcast: one producer thread, two
// subscribers reading on their own executor threads, 640-byte values.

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

// Arg 1: the producer keeps within one ring of the slower subscriber, so
// nothing is lost and the rate is the sustained delivery rate to both.
// Arg 0: the producer runs free; subscribers that fall behind lose values,
// and the counters tell how many each one really got.
void BM_Broadcast640TwoSubscribers(benchmark::State& state) {
    const bool paced = state.range(0) != 0;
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
    for (auto _ : state) {
        if (paced) {
            while (sent - slowest() >= static_cast<std::uint64_t>(kCapacity)) cpuRelax();
        }
        payload.sequence = sent++;
        broadcast->send(payload);
    }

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
    ->ArgName("paced")
    ->Arg(1)
    ->Arg(0)
    ->UseRealTime()
    ->MinTime(1.0)
    ->Unit(benchmark::kMillisecond);
