// The talk key's press starts a spoken turn, and its length tells a short
// press from a held one: from an XTEST key event to the press handler, through
// the real X server (Xvfb), the event monitor's reader thread and an idle main
// loop. Goal: p95 at most 5 ms. Reported in milliseconds as p50/p95/p99.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "ConcurrencyKit/Executor.h"
#include "EventMonitor/XcbEventMonitor.h"
#include "Hotkeys/HotkeyBindings.h"
#include "UserDefaults/UserDefaults.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/support/Percentile.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace {

using namespace lumora;
using Clock = std::chrono::steady_clock;

using testsupport::percentile;

void run(benchmark::State& state, const hotkeys::HotkeyID& id, std::vector<std::uint8_t> keys) {
    auto& server = peers::XvfbServer::shared();
    auto main = std::make_shared<concurrencykit::ManualExecutor>("main");
    concurrencykit::setMainExecutor(main);
    auto monitor = eventmonitor::openXcbEventMonitor(server.display());
    if (!monitor) {
        state.SkipWithError("no X server");
        return;
    }
    auto bindings = hotkeys::HotkeyBindings::make(platform::makeInMemoryUserDefaults(), monitor);
    peers::TestDesktop desktop(server.display());
    Clock::time_point pressed;
    bool arrived = false;
    bindings->registerHotkey(id, [&] { arrived = true; }, [] {});
    std::vector<double> milliseconds;
    for (auto _ : state) {
        for (std::size_t i = 0; i + 1 < keys.size(); ++i) desktop.pressKey(keys[i]);
        arrived = false;
        pressed = Clock::now();
        desktop.pressKey(keys.back());
        while (!arrived) main->runOneWaiting(std::chrono::seconds(1));
        const auto elapsed = std::chrono::duration<double>(Clock::now() - pressed).count();
        state.SetIterationTime(elapsed);
        milliseconds.push_back(elapsed * 1000.0);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it) desktop.releaseKey(*it);
        main->runUntilIdle();
        while (main->runOneWaiting(std::chrono::milliseconds(5))) {
        }
    }
    state.counters["p50_ms"] = percentile(milliseconds, 0.50);
    state.counters["p95_ms"] = percentile(milliseconds, 0.95);
    state.counters["p99_ms"] = percentile(milliseconds, 0.99);
    bindings.reset();
    main->runUntilIdle();
    concurrencykit::setMainExecutor(nullptr);
}

// The Linux default talk key: right Control held alone (a watched key).
void TalkKeyPress(benchmark::State& state) { run(state, hotkeys::HotkeyID::toggleComposer(), {105}); }
// A grabbed combination: Alt+Q.
void ComboPress(benchmark::State& state) { run(state, hotkeys::HotkeyID::captureScreenshot(), {64, 24}); }

}  // namespace

BENCHMARK(TalkKeyPress)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(ComboPress)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
