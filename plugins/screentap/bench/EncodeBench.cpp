// The per-frame work after the grab: 1920x1080 scaled to the 640x480
// stream, then JPEG at quality 85 at the output size (goal: under 100 ms of
// process CPU per frame, aim 25 ms); faces in a 640x480 frame (under 50 ms).
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>
#include <string>

#include "plugins/screentap/CaptureSupport.h"
#include "plugins/screentap/FaceDetector.h"
#include "../tests/TestSupport.h"

namespace {

using namespace screentap;

void BM_ScaleAndEncode(benchmark::State& state) {
    const int outW = static_cast<int>(state.range(0));
    const int outH = static_cast<int>(state.range(1));
    const auto screen = testing::quadrants(1920, 1080);
    const cv::Mat grabbed(1080, 1920, CV_8UC4, const_cast<uint8_t*>(screen.data()));
    cv::Mat stream(480, 640, CV_8UC4);
    for (auto _ : state) {
        cv::resize(grabbed, stream, stream.size(), 0, 0, cv::INTER_AREA);
        auto jpeg = encodeToJpeg(BgraImage{stream.data, 640, 480, static_cast<int32_t>(stream.step)}, 85, outW, outH);
        benchmark::DoNotOptimize(jpeg.data());
    }
}
BENCHMARK(BM_ScaleAndEncode)->Args({640, 480})->Args({1920, 1080})->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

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
