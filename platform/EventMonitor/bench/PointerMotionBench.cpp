// A cursor hint moves on every pointer motion, unthrottled: from a raw motion
// event to its handler on the main thread, through the real X server (Xvfb,
// XTEST moving the pointer 1,000 times a second), the event monitor's reader
// thread and an idle main loop. Goal: p95 under 4 ms. Reported in
// milliseconds as p50/p95/p99.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "ConcurrencyKit/Executor.h"
#include "EventMonitor/XcbEventMonitor.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/support/Percentile.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace {

using namespace lumora;
using Clock = std::chrono::steady_clock;

using testsupport::percentile;

void RawMotionToMainThread(benchmark::State& state) {
    auto& server = peers::XvfbServer::shared();
    auto main = std::make_shared<concurrencykit::ManualExecutor>("main");
    concurrencykit::setMainExecutor(main);
    auto monitor = eventmonitor::openXcbEventMonitor(server.display());
    if (!monitor) {
        state.SkipWithError("no X server");
        return;
    }
    peers::TestDesktop desktop(server.display());
    std::uint64_t heard = 0;
    auto watch = monitor->watchPointerMotion([&] { ++heard; });
    std::vector<double> milliseconds;
    int x = 100;
    auto next = Clock::now();
    for (auto _ : state) {
        // One motion a millisecond, whatever the last one took.
        std::this_thread::sleep_until(next);
        next += std::chrono::milliseconds(1);
        const std::uint64_t before = heard;
        x = x == 100 ? 101 : 100;
        const auto sent = Clock::now();
        desktop.movePointerUnsynced(x, 200);
        while (heard == before) main->runOneWaiting(std::chrono::seconds(1));
        const auto elapsed = std::chrono::duration<double>(Clock::now() - sent).count();
        state.SetIterationTime(elapsed);
        milliseconds.push_back(elapsed * 1000.0);
    }
    state.counters["p50_ms"] = percentile(milliseconds, 0.50);
    state.counters["p95_ms"] = percentile(milliseconds, 0.95);
    state.counters["p99_ms"] = percentile(milliseconds, 0.99);
    watch.token.release();
    monitor.reset();
    main->runUntilIdle();
    concurrencykit::setMainExecutor(nullptr);
}

}  // namespace

BENCHMARK(RawMotionToMainThread)->UseManualTime()->Iterations(3000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
