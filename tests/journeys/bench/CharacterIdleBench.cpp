// What the built lumora and its renderer cost on a person's desktop while
// nothing happens. Counters (one iteration each):
// - IdleWithCharacter: after the first run, the character in the overlay
//   mode and nothing moving: CPU of lumora, the renderer and the X server over
//   30 s in % of one core, the X server's damage reports on the screen in that
//   time, then RSS and PSS in MiB after 60 s of idle.
//   Goals: lumora + renderer below 1 %, no damage; renderer ≤ 100 MiB, lumora ≤ 80 MiB.
// - IdleWithOnboarding: the onboarding window (its glow backdrop) up at the
//   sign-in step: the same CPU figures.
// - StartToFirstPaintedWindow: from starting lumora to its first window
//   painted (more than a hundred colours on the screen where it is). Goal: 1 s.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/journeys/Journey.h"

namespace {

using namespace lumora;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// User and system CPU seconds of a process so far, all its threads.
double cpuSeconds(const std::filesystem::path& statFile) {
    std::ifstream stat(statFile);
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14 || index == 15) ticks += std::stod(field);
        if (index == 15) break;
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}
double cpuSeconds(pid_t pid) { return cpuSeconds("/proc/" + std::to_string(pid) + "/stat"); }

// "Rss" or "Pss" of smaps_rollup, in MiB.
double memoryMiB(pid_t pid, const std::string& key) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);) {
        if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024.0;
    }
    return 0;
}

// CPU seconds of each thread: name by thread id.
std::map<std::string, std::pair<std::string, double>> threadSeconds(pid_t pid) {
    std::map<std::string, std::pair<std::string, double>> threads;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        threads[task.path().filename().string()] = {name, cpuSeconds(task.path() / "stat")};
    }
    return threads;
}

// The threads that took most between two readings, for the log: where idle time goes.
std::string busiest(const std::map<std::string, std::pair<std::string, double>>& before,
                    const std::map<std::string, std::pair<std::string, double>>& after) {
    std::vector<std::pair<double, std::string>> used;
    for (const auto& [tid, entry] : after) {
        const auto found = before.find(tid);
        const double was = found == before.end() ? 0 : found->second.second;
        if (entry.second - was > 0) used.emplace_back(entry.second - was, entry.first + " (" + tid + ")");
    }
    std::sort(used.rbegin(), used.rend());
    std::string text;
    for (std::size_t i = 0; i < used.size() && i < 5; ++i) text += "  " + std::to_string(used[i].first) + " s " + used[i].second + "\n";
    return text;
}

void pass(std::chrono::milliseconds time) {
    const auto until = Clock::now() + time;
    peers::waitUntil([&] { return Clock::now() >= until; }, time + 1s);
}

// Damage reports of the whole screen, on a connection of its own.
class ScreenDamage {
public:
    explicit ScreenDamage(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
        const auto* extension = xcb_get_extension_data(connection_, &xcb_damage_id);
        if (!extension || !extension->present) return;
        first_ = extension->first_event;
        std::free(xcb_damage_query_version_reply(connection_, xcb_damage_query_version(connection_, 1, 1), nullptr));
        damage_ = xcb_generate_id(connection_);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        xcb_damage_create(connection_, damage_, root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        xcb_flush(connection_);
    }
    ~ScreenDamage() { xcb_disconnect(connection_); }
    // Reports since the last call (each taken, so the next one can come).
    int take() {
        int count = 0;
        while (auto* event = xcb_poll_for_event(connection_)) {
            if ((event->response_type & 0x7f) == first_ + XCB_DAMAGE_NOTIFY) ++count;
            std::free(event);
        }
        if (count > 0) {
            xcb_damage_subtract(connection_, damage_, XCB_NONE, XCB_NONE);
            xcb_flush(connection_);
        }
        return count;
    }

private:
    xcb_connection_t* connection_;
    std::uint8_t first_ = 0;
    std::uint32_t damage_ = 0;
};

// CPU of lumora, its renderer and the X server over 30 s, as % of one core.
void idleCpu(benchmark::State& state, peers::Desktop& desktop, peers::LumoraProcess& run) {
    const auto renderer = run.renderer();
    const auto servers = peers::childrenNamed(::getpid(), "Xvfb");
    if (!renderer || servers.empty()) {
        state.SkipWithError("no renderer or X server");
        return;
    }
    ScreenDamage damage(desktop.display());
    damage.take();
    const double lumora0 = cpuSeconds(run.pid()), renderer0 = cpuSeconds(*renderer), server0 = cpuSeconds(servers.front());
    const auto lumoraThreads = threadSeconds(run.pid()), rendererThreads = threadSeconds(*renderer);
    const auto started = Clock::now();
    int reports = 0;
    while (Clock::now() - started < 30s) {
        pass(500ms);
        reports += damage.take();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::fprintf(stderr, "lumora's busiest threads\n%s  the renderer's\n%s",
                 busiest(lumoraThreads, threadSeconds(run.pid())).c_str(),
                 busiest(rendererThreads, threadSeconds(*renderer)).c_str());
    const double lumora = 100 * (cpuSeconds(run.pid()) - lumora0) / seconds;
    const double drawing = 100 * (cpuSeconds(*renderer) - renderer0) / seconds;
    state.counters["lumora_cpu_pct"] = lumora;
    state.counters["renderer_cpu_pct"] = drawing;
    state.counters["both_cpu_pct"] = lumora + drawing;
    state.counters["xserver_cpu_pct"] = 100 * (cpuSeconds(servers.front()) - server0) / seconds;
    state.counters["x_damage_reports"] = reports;
    state.SetIterationTime(seconds);
}

void IdleWithCharacter(benchmark::State& state) {
    for (auto _ : state) {
        peers::Desktop desktop;
        journeys::JourneyPeers local;
        local.pointLumoraAt(desktop);
        peers::LumoraProcess run(desktop.scratch(), {}, desktop.environment());
        peers::Person person(desktop, run.pid());
        const auto onboarded = journeys::throughOnboarding(desktop, run, person);
        if (!onboarded.character) {
            state.SkipWithError(onboarded.failure.c_str());
            return;
        }
        // The reply of the onboarding and the window's arrival settle first.
        pass(10s);
        idleCpu(state, desktop, run);
        pass(20s);  // 60 s of idle in all
        const auto renderer = run.renderer();
        state.counters["lumora_rss_mib"] = memoryMiB(run.pid(), "Rss");
        state.counters["lumora_pss_mib"] = memoryMiB(run.pid(), "Pss");
        if (renderer) {
            state.counters["renderer_rss_mib"] = memoryMiB(*renderer, "Rss");
            state.counters["renderer_pss_mib"] = memoryMiB(*renderer, "Pss");
        }
        desktop.screenshot("idle-character");
    }
}

void IdleWithOnboarding(benchmark::State& state) {
    for (auto _ : state) {
        peers::Desktop desktop;
        journeys::JourneyPeers local;
        local.pointLumoraAt(desktop);
        peers::LumoraProcess run(desktop.scratch(), {}, desktop.environment());
        if (!journeys::windowOf(desktop, run.pid(), run,
                                [&](const auto& window) { return desktop.x().title(window.id) == journeys::shown::onboardingTitle; })) {
            state.SkipWithError("no onboarding window");
            return;
        }
        pass(5s);
        idleCpu(state, desktop, run);
        desktop.screenshot("idle-onboarding");
    }
}

void StartToFirstPaintedWindow(benchmark::State& state) {
    peers::Desktop desktop;
    journeys::JourneyPeers local;
    local.pointLumoraAt(desktop);
    std::vector<double> seconds;
    for (auto _ : state) {
        const auto started = Clock::now();
        peers::LumoraProcess run(desktop.scratch(), {}, desktop.environment());
        const auto painted = journeys::windowOf(desktop, run.pid(), run, [&](const auto& window) {
            auto pixels = journeys::shownIn(desktop, window);
            std::sort(pixels.begin(), pixels.end());
            return std::unique(pixels.begin(), pixels.end()) - pixels.begin() > 100;
        }, 20s);
        if (!painted) {
            state.SkipWithError("no window painted");
            return;
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
        state.SetIterationTime(elapsed);
        seconds.push_back(elapsed);
    }
    std::sort(seconds.begin(), seconds.end());
    if (!seconds.empty()) state.counters["median_s"] = seconds[seconds.size() / 2];
}

}  // namespace

BENCHMARK(IdleWithCharacter)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(IdleWithOnboarding)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(StartToFirstPaintedWindow)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
