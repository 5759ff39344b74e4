// The stand-in renderer's motion on the synthetic packs (4 denoising steps),
// as the renderer runs it: the motion core's own thread, the library beside it.
// Speech to motion: 1 s appended at once until all its frames are queued
// (goal 0.6 s, aim 0.5 s); 2 s at once until the first hop is queued (goal
// 400 ms, aim 300 ms); 10 s at once until all of it is queued (goal: at least
// 1.5 x real time); real-time 100-ms appends until the first audio piece may
// go out (goal 1.2 s). Frame time at 60 fps: the rig's tick through the five
// kernels (goal 0.3 ms; the own kinematics beside it). Peak memory is reported as a counter (aim 200 MiB).
// The OpenGL figure (the generated default character): a frame at 592 x 700
// with every joint and face weight moving (goal 8 ms on Mesa's software
// rasteriser on one core), tick and draw together at p99, and reading a
// character's model (its file, or built in code) and handing it to the
// renderer; a breath's and a blink's frame, each drawn over the last one. These need a display: DISPLAY=<an Xvfb> LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=1.
// The living figure's cost: the real figure window with a roster character's
// model, driven by the motion backend beside the synthetic packs at the
// window's default size, for ten seconds of wall time at rest (blinks,
// breathing, saccades; goal: under 2 % of one core) and through a ten-second
// speech (goal: under 30 %), as the process's CPU time over the wall time.
// The beat tracker's cost per second of music (48 kHz, fed in 20 ms batches
// as the capture feeds it; goal: under 1 ms, a thousandth of one core).
// Run on one core: taskset -c N SceneRunnerBench. The window is on the offscreen
// platform unless QT_QPA_PLATFORM names another (xcb: as the renderer draws on X).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <algorithm>
#include <chrono>
#include <span>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QTimer>

#include "scenerunner/FigureWindow.h"
#include "scenerunner/animation/BeatTracker.h"
#include "scenerunner/animation/IdleLife.h"
#include "tests/peers/pipewire/BeatSignal.h"

#include "scenerunner/characters/CharacterModels.h"
#include "scenerunner/motion/MotionBackend.h"
#include "scenerunner/motion/MotionCore.h"
#include "scenerunner/render/FigureRenderer.h"
#include "scenerunner/rig/KernelRig.h"
#include "scenerunner/rig/Player.h"

namespace {

using namespace lumora::scenerunner;
using Clock = std::chrono::steady_clock;

motion::MotionCore& core() {
    static motion::MotionCore instance(SCENERUNNER_LIBRARY_DIR);
    static const bool loaded = [] {
        instance.loadModels();
        while (instance.loadState() == motion::MotionCore::LoadState::loading) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return instance.loadState() == motion::MotionCore::LoadState::loaded;
    }();
    if (!loaded) std::abort();
    return instance;
}

std::vector<float> speech(double seconds) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * 24000));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float t = static_cast<float>(i);
        samples[i] = 0.4f * std::sin(0.02f * t) + 0.1f * std::sin(0.31f * t);
    }
    return samples;
}

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The window and the backend as the renderer makes them; the speech argument
// says how many seconds to speak, 0 for rest.
void livingFigure(benchmark::State& state, double speechSeconds) {
    const auto folder = std::filesystem::path(SCENERUNNER_LIBRARY_DIR) / "bundles" / "models";
    FigureWindow window;
    window.setModelSource([folder](const std::string& id, const std::string&) {
        return std::optional(characters::characterModel({folder}, id));
    });
    auto motion = std::make_shared<motion::MotionBackend>(std::make_shared<FigureBackend>(&window), SCENERUNNER_LIBRARY_DIR);
    window.setMotion([motion] { return motion->frame(); });
    SceneSettings settings;
    settings.characterLoaded = true;
    motion->settings(settings);
    SceneVisual visual;
    visual.characterId = "asset-ivy";
    motion->show(visual);
    window.resize(592, 700);  // the character window's default size
    window.show();
    const auto run = [](int milliseconds) {
        QEventLoop loop;
        QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
        loop.exec();
    };
    run(2000);  // the models load, the first frames are drawn
    for (auto _ : state) {
        if (speechSeconds > 0) {
            const auto samples = speech(speechSeconds);
            motion->speech({SpeechInput::Kind::append, "s", samples});
            motion->speech({SpeechInput::Kind::complete, "s", {}});
            motion->speech({SpeechInput::Kind::playing, "s", {}});
        }
        const double cpu = cpuSeconds();
        const auto wall = Clock::now();
        run(10000);
        const double seconds = std::chrono::duration<double>(Clock::now() - wall).count();
        state.counters["core_percent"] = 100 * (cpuSeconds() - cpu) / seconds;
        if (speechSeconds > 0) motion->speech({SpeechInput::Kind::interruptAnimation, "s", {}});
    }
}

// Registered first: the backend's motion core must be the one holding the
// library's callbacks, before the benchmarks below make theirs.
void BM_LivingIdleCost(benchmark::State& state) { livingFigure(state, 0); }
BENCHMARK(BM_LivingIdleCost)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SpeakingCost(benchmark::State& state) { livingFigure(state, 10); }
BENCHMARK(BM_SpeakingCost)->Unit(benchmark::kMillisecond)->Iterations(1);

double peakMiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Resident memory, and of it what no other process shares (file pages of
// the driver's libraries are shared with every program that maps them).
struct Resident {
    double total = 0, own = 0;
};

Resident residentMiB() {
    long pages = 0, resident = 0, shared = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld %ld", &pages, &resident, &shared) != 3) resident = shared = 0;
        std::fclose(statm);
    }
    const double page = static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
    return {static_cast<double>(resident) * page, static_cast<double>(resident - shared) * page};
}

// Seconds from appending the speech at once until `reach` seconds of it are queued.
void speechToMotion(benchmark::State& state, double seconds, double reach, bool complete) {
    auto& motion = core();
    const auto samples = speech(seconds);
    int round = 0;
    for (auto _ : state) {
        const std::string id = "bench-" + std::to_string(round++);
        const auto start = Clock::now();
        motion.append(id, samples);
        if (complete) motion.complete(id);
        while (motion.reach(id) < reach) std::this_thread::sleep_for(std::chrono::microseconds(200));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // Let the chain finish the speech before the next round.
        motion.interruptInference();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    state.counters["peak_MiB"] = peakMiB();
}

void BM_OneSecondAllFrames(benchmark::State& state) { speechToMotion(state, 1.0, 1.0, true); }
void BM_TwoSecondsFirstHop(benchmark::State& state) { speechToMotion(state, 2.0, 1e-9, false); }
void BM_TenSecondsAllFrames(benchmark::State& state) { speechToMotion(state, 10.0, 10.0, true); }

BENCHMARK(BM_OneSecondAllFrames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TwoSecondsFirstHop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TenSecondsAllFrames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// Real-time 100-ms appends until motion reaches into the speech, when the
// renderer sends its first audio piece (goal 1.2 s after the first append).
void BM_FirstPieceWithRealTimeAppends(benchmark::State& state) {
    auto& motion = core();
    const auto samples = speech(4.0);
    int round = 0;
    for (auto _ : state) {
        const std::string id = "live-" + std::to_string(round++);
        const auto start = Clock::now();
        std::size_t sent = 0;
        auto next = start;
        while (motion.reach(id) <= 0 && Clock::now() - start < std::chrono::seconds(5)) {
            if (Clock::now() >= next && sent < samples.size()) {
                motion.append(id, std::span(samples).subspan(sent, 2400));
                sent += 2400;
                next += std::chrono::milliseconds(100);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        motion.interruptInference();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}
BENCHMARK(BM_FirstPieceWithRealTimeAppends)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Frames that sway: every joint turns a little about Z, differently each frame.
std::vector<float> swayingFrames() {
    std::vector<float> body;
    for (int f = 0; f < 300; ++f) {
        auto frame = rig::restFrame();
        for (std::size_t j = 0; j < rig::jointCount; ++j) {
            const float angle = 0.05f * std::sin(0.1f * static_cast<float>(f + static_cast<int>(j)));
            frame[3 * rig::jointCount + 4 * j] = std::cos(angle);
            frame[3 * rig::jointCount + 4 * j + 3] = std::sin(angle);
        }
        body.insert(body.end(), frame.begin(), frame.end());
    }
    return body;
}

rig::Player swayingPlayer() {
    rig::Player player;
    player.start("s", 0);
    player.add(swayingFrames(), std::vector<float>(300 * rig::faceFloats, 0.3f));
    return player;
}

// The five jobs through the kernels per tick, speaking, looking and bouncing.
struct KernelTicks {
    std::unique_ptr<rig::KernelRig> rig = rig::KernelRig::open(SCENERUNNER_LIBRARY_DIR);
    std::vector<float> body = swayingFrames();
    std::vector<float> face = std::vector<float>(300 * rig::faceFloats, 0.3f);
    double t = 0;
    rig::Pose tick() {
        if (rig->resting()) {
            rig->startSpeech();
            rig->add(body, face);
        }
        rig->setLookTarget(rig::Vec3{static_cast<float>(0.3 * std::sin(t)), 1.6f, 1.0f});
        rig->setLift(motion::MotionBackend::bounce(0.8f, float(0.5 * (1 - std::cos(2 * 3.14159265358979 * 2 * t)))));
        t += 1.0 / 60;
        return rig->tick(t);
    }
};

// A second of music with a beat through the tracker, after the 8 s it analyses are full.
void BM_BeatTrackerSecond(benchmark::State& state) {
    constexpr int rate = 48000;
    lumora::testing::BeatSignal signal;
    std::vector<float> music(std::size_t(rate) * 9);
    for (std::size_t i = 0; i < music.size(); ++i) music[i] = signal.at(std::int64_t(i));
    animation::BeatTracker tracker;
    double clock = 0;
    std::size_t at = 0;
    const auto feedSecond = [&] {
        for (int batch = 0; batch < 50; ++batch) {
            if (at + rate / 50 > music.size()) at = 0;  // loops on a whole number of beats
            tracker.feed(std::span<const float>(music.data() + at, rate / 50), rate, clock += 0.02);
            at += rate / 50;
        }
    };
    for (int second = 0; second < 8; ++second) feedSecond();
    if (!tracker.beat().steadyAt(clock)) std::abort();
    for (auto _ : state) feedSecond();
    state.counters["bpm"] = tracker.beat().bpm();
}
BENCHMARK(BM_BeatTrackerSecond)->Unit(benchmark::kMicrosecond);

void BM_KernelRigTick(benchmark::State& state) {
    KernelTicks ticks;
    if (!ticks.rig) std::abort();
    for (auto _ : state) benchmark::DoNotOptimize(ticks.tick());
}
BENCHMARK(BM_KernelRigTick)->Unit(benchmark::kMicrosecond);

// The renderer with the generated default character, or none (and why).
std::unique_ptr<render::FigureRenderer> figureRenderer(std::string& error) {
    auto renderer = render::FigureRenderer::create(error);
    if (renderer && !renderer->setModel(characters::builtInModel(), error)) renderer.reset();
    return renderer;
}

// Tick and draw as the window does each frame at 592 x 700; p99 over 600 frames.
void BM_TickAndDrawP99(benchmark::State& state) {
    KernelTicks ticks;
    if (!ticks.rig) std::abort();
    std::string error;
    auto renderer = figureRenderer(error);
    if (!renderer) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        std::vector<double> times;
        for (int i = 0; i < 600; ++i) {
            const auto start = Clock::now();
            const QImage image = renderer->draw(ticks.tick(), QSize(592, 700), QColor(0, 0, 0, 0));
            benchmark::DoNotOptimize(image.constBits());
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        std::sort(times.begin(), times.end());
        state.counters["p99_ms"] = times[times.size() * 99 / 100];
        state.counters["max_ms"] = times.back();
    }
    state.counters["peak_MiB"] = peakMiB();
}
BENCHMARK(BM_TickAndDrawP99)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RigTick(benchmark::State& state) {
    const auto player = swayingPlayer();
    double t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(player.poseAt(t));
        t = std::fmod(t + 1.0 / 60, 9.0);
    }
}
BENCHMARK(BM_RigTick)->Unit(benchmark::kMicrosecond);

// A frame of the OpenGL figure as the window asks for one: posed, its face
// blended, drawn, resolved and read back.
// Counters: what the context (the driver with it), the model and the first
// frame add to the resident memory, and how long they take to the first frame
// (from the first renderer the process makes: run it alone, with
// --benchmark_filter=BM_FigureFrame592x700, for the driver's share).
void BM_FigureFrame592x700(benchmark::State& state) {
    static const Resident before = residentMiB();
    const auto started = Clock::now();
    std::string error;
    auto renderer = render::FigureRenderer::create(error);
    // Of it, the context's (the driver loaded, the shaders compiled) and the model's.
    static const Resident withContext = residentMiB();
    if (!renderer || !renderer->setModel(characters::builtInModel(), error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    static const Resident withModel = residentMiB();
    benchmark::DoNotOptimize(renderer->draw(rig::solve(rig::restFrame(), {}), QSize(592, 700), QColor(0, 0, 0, 0)).constBits());
    // The first run's: later ones find the driver loaded.
    static const double firstFrame = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    static const Resident after = residentMiB();
    state.counters["first_frame_ms"] = firstFrame;
    state.counters["added_MiB"] = after.total - before.total;
    state.counters["added_own_MiB"] = after.own - before.own;
    state.counters["context_MiB"] = withContext.total - before.total;
    state.counters["context_own_MiB"] = withContext.own - before.own;
    state.counters["model_own_MiB"] = withModel.own - withContext.own;
    const auto player = swayingPlayer();
    double t = 0;
    int frame = 0;
    for (auto _ : state) {
        rig::Pose pose = player.poseAt(t);
        for (std::size_t c = 0; c < rig::faceFloats; ++c) pose.face[c] = 0.5f + 0.5f * std::sin(0.1f * static_cast<float>(frame + c));
        const QImage image = renderer->draw(pose, QSize(592, 700), QColor(0, 0, 0, 0));
        benchmark::DoNotOptimize(image.constBits());
        t = std::fmod(t + 1.0 / 60, 9.0);
        ++frame;
    }
}
BENCHMARK(BM_FigureFrame592x700)->Unit(benchmark::kMillisecond);

// The frames the figure draws at rest, each over the last one as the window
// asks for it: a breath's step (the chest and shoulders, about what one look
// a second moves) and a blink's (the lids only).
void restFrames(benchmark::State& state, bool breathing) {
    std::string error;
    auto renderer = render::FigureRenderer::create(error);
    const auto folder = std::filesystem::path(SCENERUNNER_LIBRARY_DIR) / "bundles" / "models";
    if (!renderer || !renderer->setModel(characters::characterModel({folder}, "asset-ivy"), error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const QSize size(592, 700);
    int step = 0;
    double pixels = 0;
    for (auto _ : state) {
        const float phase = static_cast<float>(step % 8) / 4.0f;  // 0 … 1.75, there and back
        const float weight = phase <= 1 ? phase : 2 - phase;
        auto frame = rig::restFrame();
        std::vector<float> face(rig::faceFloats, 0.0f);
        if (breathing) {
            animation::IdleLife::applyBody(frame, {.breath = weight});
        } else {
            face[rig::blinkLeft] = face[rig::blinkRight] = weight;
        }
        const QImage image = renderer->draw(rig::solve(frame, face), size, QColor(0, 0, 0, 0));
        benchmark::DoNotOptimize(image.constBits());
        const QRect changed = renderer->lastChange();
        pixels += static_cast<double>(changed.width()) * changed.height();
        ++step;
    }
    state.counters["changed_px"] = pixels / static_cast<double>(std::max(1, step));
}
void BM_BreathFrame592x700(benchmark::State& state) { restFrames(state, true); }
void BM_BlinkFrame592x700(benchmark::State& state) { restFrames(state, false); }
BENCHMARK(BM_BreathFrame592x700)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlinkFrame592x700)->Unit(benchmark::kMillisecond);

// A character's model as the window takes it when the character shows: read
// from its file in the bundles folder beside the renderer (or built in code),
// then checked and uploaded by the renderer.
void characterModelTaken(benchmark::State& state, const std::vector<std::filesystem::path>& folders, const std::string& characterId) {
    std::string error;
    auto renderer = render::FigureRenderer::create(error);
    if (!renderer) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        if (!renderer->setModel(characters::characterModel(folders, characterId), error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
}
void BM_CharacterModelFromFile(benchmark::State& state) {
    characterModelTaken(state, {std::filesystem::path(SCENERUNNER_LIBRARY_DIR) / "bundles" / "models"}, "asset-ivy");
}
void BM_CharacterModelBuiltIn(benchmark::State& state) { characterModelTaken(state, {"/nonexistent"}, "asset-ivy"); }
BENCHMARK(BM_CharacterModelFromFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CharacterModelBuiltIn)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    lumora::scenerunner::render::FigureRenderer::chooseSoftwareThreads();  // as the renderer does
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
