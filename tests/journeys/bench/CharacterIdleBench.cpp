// What the built lumora and its renderer cost on a person's desktop while
// nothing happens. Counters (one iteration each):
// - IdleWithCharacter: after the first run, the character in the overlay
//   mode and nothing moving: CPU of lumora, the renderer and the X server over
//   30 s in % of one core, the X server's damage reports on the screen in that
//   time, then RSS and PSS in MiB after 60 s of idle.
//   Goals: lumora + renderer below 1 %, no damage; renderer ≤ 100 MiB, lumora ≤ 80 MiB.
// - IdleWithOnboarding: the onboarding window (its glow backdrop) up at the
//   sign-in step: the same CPU figures.
// - AfterTenVoiceTurns: after the first run, ten turns as a person takes
//   them (the talk key held over a phrase into the microphone, the voice
//   agent peer's reply heard to its end): RSS and PSS of lumora and the
//   renderer in MiB. Goal: lumora ≤ 80 MiB.
// - AfterASession: after the first run, a session as a person has one: a
//   talk turn, a typed question, the settings window and the diary opened
//   and closed, a screen area shown; then 61 s of idle: RSS and PSS of
//   lumora and the renderer in MiB (lumora's RSS after each step in the
//   log: what each leaves behind). Goal: lumora ≤ 80 MiB.
// - SelectionToFigureDrawn: after the first run, another character chosen
//   as a person chooses one (a right click on the figure, Settings in the
//   side menu, the Companion pane, the character's menu): from the click on
//   the new character to its figure drawn in the character window; then the
//   renderer's RSS and PSS in MiB 30 s later, and what they grew by since
//   the first character had settled (renderer_added_*). Goal: ≤ 8 MiB added.
// - StartToFirstPaintedWindow: from starting lumora to its first window
//   painted (more than a hundred colours on the screen where it is). Goal: 1 s.
// - StartToFirstDrawnFigure: a signed-in person's start, after the first run
//   and a quit: from starting lumora to the character's figure drawn on the
//   screen (its jumper shown). Median of three.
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
    // Reports since the last call (each taken, so the next one can come);
    // where each was, for the log: what changed at idle.
    int take() {
        // A round trip first: every report the server sent so far is in.
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        int count = 0;
        while (auto* event = xcb_poll_for_event(connection_)) {
            if ((event->response_type & 0x7f) == first_ + XCB_DAMAGE_NOTIFY) {
                ++count;
                const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
                std::fprintf(stderr, "screen damage at %d,%d %dx%d, %.1f s in\n", notify->area.x, notify->area.y,
                             notify->area.width, notify->area.height,
                             std::chrono::duration<double>(Clock::now() - made_).count());
            }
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
    Clock::time_point made_ = Clock::now();
};

// Memory of lumora and its renderer into the counters, as `<process>_<rss|pss>_mib`.
void countMemory(benchmark::State& state, peers::LumoraProcess& run) {
    state.counters["lumora_rss_mib"] = memoryMiB(run.pid(), "Rss");
    state.counters["lumora_pss_mib"] = memoryMiB(run.pid(), "Pss");
    if (const auto renderer = run.renderer()) {
        state.counters["renderer_rss_mib"] = memoryMiB(*renderer, "Rss");
        state.counters["renderer_pss_mib"] = memoryMiB(*renderer, "Pss");
    }
}

// lumora after a first run on a desktop of its own, its character up.
struct Met {
    peers::Desktop desktop;
    journeys::JourneyPeers local;
    bool pointed = (local.pointLumoraAt(desktop), true);  // before lumora starts
    peers::LumoraProcess run{desktop.scratch(), {}, desktop.environment()};
    peers::Person person{desktop, run.pid()};
    journeys::Onboarded onboarded = journeys::throughOnboarding(desktop, run, person);
};
// None, the benchmark skipped with the reason, when the first run fails.
std::unique_ptr<Met> meet(benchmark::State& state) {
    auto met = std::make_unique<Met>();
    if (met->onboarded.character) return met;
    state.SkipWithError(met->onboarded.failure.c_str());
    return nullptr;
}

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
        const auto met = meet(state);
        if (!met) return;
        auto& [desktop, local, pointed, run, person, onboarded] = *met;
        // The reply of the onboarding and the window's arrival settle first.
        pass(10s);
        idleCpu(state, desktop, run);
        pass(20s);  // 60 s of idle in all
        countMemory(state, run);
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

void AfterTenVoiceTurns(benchmark::State& state) {
    for (auto _ : state) {
        const auto met = meet(state);
        if (!met) return;
        auto& [desktop, local, pointed, run, person, onboarded] = *met;
        pass(5s);
        auto& agent = local.agent;
        const auto started = Clock::now();
        for (int turn = 0; turn < 10; ++turn) {
            const auto replies = agent.repliesStarted();
            if (!journeys::holdTalkKey(desktop, person) || !peers::waitUntil([&] { return agent.repliesStarted() > replies; }, 20s)) {
                state.SkipWithError(("no reply to turn " + std::to_string(turn + 1) + "\n" + run.standardError()).c_str());
                return;
            }
            // The reply streams at the pace of speech: over once a second passes without a block.
            auto sent = agent.speechMsSent();
            auto changed = Clock::now();
            peers::waitUntil([&] {
                if (agent.speechMsSent() != sent) sent = agent.speechMsSent(), changed = Clock::now();
                return Clock::now() - changed >= 1s;
            }, 60s);
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
        pass(5s);
        countMemory(state, run);
        desktop.screenshot("after-ten-turns");
    }
}

// Resident and private memory of `pid` after `step`, for the log.
void logMemory(pid_t pid, const char* step) {
    std::fprintf(stderr, "after %s: rss %.1f MiB, anonymous %.1f MiB\n", step, memoryMiB(pid, "Rss"), memoryMiB(pid, "Anonymous"));
}

void AfterASession(benchmark::State& state) {
    for (auto _ : state) {
        const auto met = meet(state);
        if (!met) return;
        auto& [desktop, local, pointed, run, person, onboarded] = *met;
        auto& x = desktop.x();
        const auto failed = [&](const std::string& what) {
            state.SkipWithError((what + " (see " + desktop.screenshot("session").string() + ")\n" + person.describe()).c_str());
        };
        pass(5s);
        logMemory(run.pid(), "the first run");
        // The side menu, from a right click on the figure, and its row `row`.
        // A click that came as the menu was closing may close it: a person clicks again.
        const auto choose = [&](const std::string& row) {
            for (int attempt = 0; attempt < 3; ++attempt) {
                const auto centre = journeys::figureCentre(desktop, *onboarded.character);
                if (!centre) return false;
                x.movePointer(centre->first, centre->second);
                x.pressButton(3);
                x.releaseButton(3);
                if (const auto element = person.waitFor([&](const auto& element) { return element.name == row; }, 10s)) {
                    return static_cast<bool>(person.click(*element));
                }
            }
            return false;
        };
        const auto composerField = [&](std::chrono::milliseconds bound) {
            return person.waitFor([](const auto& element) { return element.role == "text"; }, bound);
        };
        const auto composerGone = [&] {
            person.tap(peers::Person::Key::escape);
            return peers::waitUntil([&] { return !composerField(200ms); }, 10s);
        };
        // A window of the app's titled `title`, closed as the window manager closes it once it has shown a while.
        const auto openAndClose = [&](const std::string& row, const std::string& title) -> std::string {
            if (!choose(row)) return "no " + row + " in the side menu";
            const auto window = journeys::windowOf(desktop, run.pid(), run, [&](const auto& window) { return x.title(window.id) == title; }, 20s);
            if (!window) return "no window titled " + title;
            pass(3s);
            x.requestClose(window->id);
            if (!peers::waitUntil([&] { return !journeys::windowOf(desktop, run.pid(), run, [&](const auto& shown) { return shown.id == window->id; }, 0ms); }, 10s)) {
                return "the " + title + " window does not close";
            }
            return {};
        };

        auto& agent = local.agent;
        const auto replies = agent.repliesStarted();
        if (!journeys::holdTalkKey(desktop, person) || !peers::waitUntil([&] { return agent.repliesStarted() > replies; }, 20s)) {
            return failed("no reply to the talk turn");
        }
        pass(10s);
        logMemory(run.pid(), "a talk turn");

        if (!choose("Ask") || !composerField(10s)) return failed("no composer");
        for (const std::uint8_t key : {43, 26, 46, 46, 32}) {  // "hello" (X key codes of the evdev keymap)
            x.pressKey(key);
            x.releaseKey(key);
        }
        if (!person.waitFor([](const auto& element) { return element.role == "text" && element.text == "hello"; }, 10s)) {
            return failed("the composer does not take the typing");
        }
        person.tap(peers::Person::Key::returnKey);
        pass(5s);
        if (!composerGone()) return failed("the composer does not close");
        logMemory(run.pid(), "a typed question");

        if (const auto why = openAndClose("Settings", "Settings"); !why.empty()) return failed(why);
        pass(2s);
        logMemory(run.pid(), "the settings window");
        if (const auto why = openAndClose("Open diary", "Diary"); !why.empty()) return failed(why);
        pass(2s);
        logMemory(run.pid(), "the diary");

        if (!choose("Show area")) return failed("no Show area");
        if (!journeys::windowOf(desktop, run.pid(), run, [&](const auto& window) {
                return window.width == desktop.width() && window.height == desktop.height();
            }, 10s)) {
            return failed("no show-area overlay");
        }
        x.movePointer(40, 40);
        x.pressButton();
        for (int step = 1; step <= 10; ++step) x.movePointer(40 + step * 30, 40 + step * 20);
        x.releaseButton();
        x.sync();
        if (!composerField(15s)) return failed("no composer with the area");
        pass(2s);
        if (!composerGone()) return failed("the composer does not close");
        logMemory(run.pid(), "a screen area shown");

        pass(61s);
        logMemory(run.pid(), "61 s of idle");
        countMemory(state, run);
        desktop.screenshot("after-session");
        state.SetIterationTime(1);
    }
}

void SelectionToFigureDrawn(benchmark::State& state) {
    for (auto _ : state) {
        const auto met = meet(state);
        if (!met) return;
        auto& [desktop, local, pointed, run, person, onboarded] = *met;
        // The renderer with the first character, settled as in IdleWithCharacter.
        pass(30s);
        const auto first = run.renderer();
        const double firstRss = first ? memoryMiB(*first, "Rss") : 0, firstPss = first ? memoryMiB(*first, "Pss") : 0;
        const auto failed = [&](const std::string& what) {
            state.SkipWithError((what + " (see " + desktop.screenshot("selection").string() + ")\n" + person.describe()).c_str());
        };
        const auto centre = journeys::figureCentre(desktop, *onboarded.character);
        if (!centre) return failed("no figure to click");
        desktop.x().movePointer(centre->first, centre->second);
        desktop.x().pressButton(3);
        desktop.x().releaseButton(3);
        if (!person.click("push button", "Settings")) return failed("no Settings in the side menu");
        if (!person.click("push button", "Companion")) return failed("no Companion pane");
        const auto current = person.waitFor("push button", "Ivy");
        if (!current) return failed("no menu of the character");
        // The menu's entries are not published to screen readers: the
        // second one, Rook, where the menu shows it under its button (one
        // entry of about 22 pixels, then the middle of the next).
        const int entryX = current->x + 30, entryY = current->y + current->height + 33;
        const auto under = desktop.pixel(entryX, entryY);
        if (!person.click(*current)) return failed("the character's menu takes no click");
        if (!peers::waitUntil([&] { return desktop.pixel(entryX, entryY) != under; }, 10s)) return failed("the menu does not open");
        const auto chosen = Clock::now();
        desktop.x().movePointer(entryX, entryY);
        desktop.x().pressButton();
        desktop.x().releaseButton();
        const auto drawn = journeys::windowOf(desktop, run.pid(), run, [&](const journeys::Window& window) {
            const auto pixels = journeys::shownIn(desktop, window);
            return window.width == 592 && window.height == 700 &&
                   std::count(pixels.begin(), pixels.end(), journeys::figureTint("asset-rook")) >= 500;
        }, 60s);
        if (!drawn) return failed("the new character is not drawn");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - chosen).count());
        desktop.screenshot("selected");
        // What the second character costs the renderer once both have settled.
        pass(30s);
        countMemory(state, run);
        if (const auto renderer = run.renderer()) {
            state.counters["renderer_added_rss_mib"] = memoryMiB(*renderer, "Rss") - firstRss;
            state.counters["renderer_added_pss_mib"] = memoryMiB(*renderer, "Pss") - firstPss;
        }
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

void StartToFirstDrawnFigure(benchmark::State& state) {
    const auto met = meet(state);
    if (!met) return;
    auto& [desktop, local, pointed, first, person, onboarded] = *met;
    ::kill(first.pid(), SIGTERM);
    if (first.exitStatus(30s) != 0) {
        state.SkipWithError("the first run did not quit");
        return;
    }
    std::vector<double> seconds;
    for (auto _ : state) {
        const auto started = Clock::now();
        peers::LumoraProcess run(desktop.scratch(), {}, desktop.environment());
        const auto drawn = journeys::windowOf(desktop, run.pid(), run, [&](const journeys::Window& window) {
            const auto pixels = journeys::shownIn(desktop, window);
            return std::count(pixels.begin(), pixels.end(), journeys::figureTint(journeys::firstCharacter)) >= 500;
        }, 60s);
        if (!drawn) {
            state.SkipWithError(("no figure drawn (see " + desktop.screenshot("restart").string() + ")").c_str());
            return;
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
        state.SetIterationTime(elapsed);
        seconds.push_back(elapsed);
        ::kill(run.pid(), SIGTERM);
        (void)run.exitStatus(30s);
    }
    std::sort(seconds.begin(), seconds.end());
    if (!seconds.empty()) state.counters["median_s"] = seconds[seconds.size() / 2];
}

}  // namespace

BENCHMARK(IdleWithCharacter)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(IdleWithOnboarding)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(AfterTenVoiceTurns)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(AfterASession)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(SelectionToFigureDrawn)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(StartToFirstPaintedWindow)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(StartToFirstDrawnFigure)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
