// The per-frame work after the grab: 1920x1080 scaled to the 640x480
// stream (alone, and from the other common screen sizes), then JPEG at
// quality 85 at the output size (goal: under 100 ms of process CPU per
// frame, aim 25 ms; at 640x480 at most twice the JPEG encode alone, which
// each frame benchmark measures beside it as `encode_alone_ms` and divides
// into `per_encode`; at 640x480 the scale goes straight into the encoder,
// so its own cost is BM_ScaleToStream's); faces in a 640x480 frame (under 50 ms).
#include <benchmark/benchmark.h>

#include <turbojpeg.h>
#include <time.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <string>

#include "plugins/screentap/DisplayCapture.h"

#include "plugins/screentap/CaptureSupport.h"
#include "plugins/screentap/FaceDetector.h"
#include "../tests/TestSupport.h"
#include "../tests/XSession.h"

namespace {

using namespace screentap;

void BM_ScaleToStream(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const auto screen = testing::quadrants(width, height);
    const BgraImage grabbed{screen.data(), width, height, width * 4};
    cv::Mat stream(480, 640, CV_8UC4);
    for (auto _ : state) {
        scaleImage(grabbed, 640, 480, stream);
        benchmark::DoNotOptimize(stream.data);
    }
}
BENCHMARK(BM_ScaleToStream)->Args({1920, 1080})->Args({2560, 1440})->Args({1366, 768})->Args({3840, 2160})
    ->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// For comparison: OpenCV's area resize, which the stream used before (its
// vectorized code covers halving only, not 3 by 2.25).
void BM_OpenCvAreaToStream(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const auto screen = testing::quadrants(width, height);
    const cv::Mat grabbed(height, width, CV_8UC4, const_cast<uint8_t*>(screen.data()));
    useOpenCvOnCallingThreadOnly();
    cv::Mat stream(480, 640, CV_8UC4);
    for (auto _ : state) {
        cv::resize(grabbed, stream, stream.size(), 0, 0, cv::INTER_AREA);
        benchmark::DoNotOptimize(stream.data);
    }
}
BENCHMARK(BM_OpenCvAreaToStream)->Args({1920, 1080})->Args({1366, 768})->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

double cpuSeconds(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The limit: libturbojpeg alone (its colour conversion, subsampling and
// coding, nothing of ours) on the frame the path encodes, at the output size.
class EncodeAlone {
public:
    EncodeAlone(int width, int height) : handle_(tjInitCompress()) {
        const auto screen = testing::quadrants(1920, 1080);
        scaleImage(BgraImage{screen.data(), 1920, 1080, 1920 * 4}, width, height, frame_);
    }
    ~EncodeAlone() { tjDestroy(handle_); }
    // Adds one encode's CPU time on the calling thread.
    void once() {
        const double start = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        tjCompress2(handle_, frame_.data, frame_.cols, static_cast<int>(frame_.step), frame_.rows, TJPF_BGRX, &jpeg, &size,
                    TJSAMP_420, 85, TJFLAG_FASTDCT);
        benchmark::DoNotOptimize(jpeg);
        tjFree(jpeg);
        seconds_ += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
        ++count_;
    }
    double milliseconds() const { return count_ > 0 ? 1e3 * seconds_ / static_cast<double>(count_) : 0; }

private:
    tjhandle handle_;
    cv::Mat frame_;
    double seconds_ = 0;
    std::int64_t count_ = 0;
};

// Frames and reference encodes alternate, so both see the same machine.
void reportAgainstEncode(benchmark::State& state, const EncodeAlone& alone, double frameSeconds, std::int64_t frames) {
    const double frameMs = frames > 0 ? 1e3 * frameSeconds / static_cast<double>(frames) : 0;
    state.counters["frame_cpu_ms"] = frameMs;
    state.counters["encode_alone_ms"] = alone.milliseconds();
    state.counters["per_encode"] = alone.milliseconds() > 0 ? frameMs / alone.milliseconds() : 0;
}

void BM_ScaleAndEncode(benchmark::State& state) {
    const int outW = static_cast<int>(state.range(0));
    const int outH = static_cast<int>(state.range(1));
    const auto screen = testing::quadrants(1920, 1080);
    const BgraImage grabbed{screen.data(), 1920, 1080, 1920 * 4};
    cv::Mat stream(480, 640, CV_8UC4);
    EncodeAlone alone(outW, outH);
    double frameSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        alone.once();
        state.ResumeTiming();
        const double start = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        auto jpeg = encodeStreamFrame(grabbed, stream, 640, 480, 85, outW, outH);
        benchmark::DoNotOptimize(jpeg.data());
        frameSeconds += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
    }
    reportAgainstEncode(state, alone, frameSeconds, state.iterations());
}
BENCHMARK(BM_ScaleAndEncode)->Args({640, 480})->Args({1920, 1080})->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

std::mutex g_mutex;
std::condition_variable g_delivered;
int g_frames = 0;
void onFrame(const uint8_t*, uint64_t, int32_t, int32_t) {
    std::lock_guard lock(g_mutex);
    ++g_frames;
    g_delivered.notify_all();
}

// The whole display path on a private 1920x1080x24 Xvfb showing the
// quadrants: SHM grab, scale to the stream, cursor, JPEG at the output size,
// one frame per iteration on demand.
void BM_DisplayFrame(benchmark::State& state) {
    auto& x = testing::XSession::shared();
    x.paintRoot(testing::quadrants(x.screen->width_in_pixels, x.screen->height_in_pixels));
    g_debugCallback = [](const char* line) { std::fprintf(stderr, "%s\n", line); };
    DisplayCapture display;
    display.callback = onFrame;
    display.delayMs = 60'000;
    display.outputWidth = static_cast<int32_t>(state.range(0));
    display.outputHeight = static_cast<int32_t>(state.range(1));
    display.jpegQuality = 85;
    display.showCursor = true;
    std::mutex startMutex;
    std::condition_variable started;
    int outcome = -1;
    display.start([&](bool ok) {
        std::lock_guard lock(startMutex);
        outcome = ok ? 1 : 0;
        started.notify_all();
    });
    {
        std::unique_lock lock(startMutex);
        started.wait(lock, [&] { return outcome >= 0; });
    }
    if (outcome != 1) {
        state.SkipWithError("the display did not start");
        return;
    }
    EncodeAlone alone(display.outputWidth, display.outputHeight);
    double frameSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        alone.once();
        state.ResumeTiming();
        const double start = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        std::unique_lock lock(g_mutex);
        const int before = g_frames;
        lock.unlock();
        display.captureImmediate();
        lock.lock();
        g_delivered.wait(lock, [&] { return g_frames > before; });
        frameSeconds += cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - start;
    }
    display.stop();
    reportAgainstEncode(state, alone, frameSeconds, state.iterations());
}
BENCHMARK(BM_DisplayFrame)->Args({640, 480})->Args({1920, 1080})->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FacesIn640x480(benchmark::State& state) {
    const auto photo = testing::astronaut();
    const cv::Mat source(photo.height, photo.width, CV_8UC4, const_cast<uint8_t*>(photo.bgra.data()));
    cv::Mat frame;
    cv::resize(source, frame, cv::Size(640, 480));
    FaceDetector detector;
    std::string error;
    for (auto _ : state) {
        auto faces = detector.detect(BgraImage{frame.data, 640, 480, static_cast<int32_t>(frame.step)}, error);
        benchmark::DoNotOptimize(faces);
    }
}
BENCHMARK(BM_FacesIn640x480)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
