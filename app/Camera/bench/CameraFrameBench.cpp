/*
 * Measures the cost of a camera frame, first for the pixel conversion alone and then through a
 * whole engine fed by fake devices. The second benchmark also counts allocations per frame.
 */
#include <benchmark/benchmark.h>

#include "AudioEngineCore/testing/AllocationCounter.h"
#include "Camera/CameraCaptureEngine.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "VideoCapture/FakeVideoDevices.h"

namespace lumora::camera {
namespace {

using audioenginecore::testing::allocationsDuring;

// 640 x 480 BGR24 to mirrored BGRA, the engine's conversion of every frame.
void BM_MirroredConversion640x480(benchmark::State& state) {
    std::vector<std::uint8_t> bgr(640 * 480 * 3);
    for (std::size_t i = 0; i < bgr.size(); ++i) bgr[i] = std::uint8_t(i * 7);
    const videocapture::VideoFrame frame{bgr.data(), 640, 480, 640 * 3, 0};
    // Each round includes allocating the 640 * 480 * 4 = 1,228,800 byte result, as it does in the
    // engine.
    for (auto _ : state) benchmark::DoNotOptimize(bgraFrame(frame, true));
}
BENCHMARK(BM_MirroredConversion640x480)->Unit(benchmark::kMicrosecond);

// One frame through the engine to `receivers` outputs; the counter
// "allocations" is per frame, after warm-up: the converted frame's own
// buffer, whatever the number of receivers.
void BM_FanOut(benchmark::State& state) {
    auto fake = std::make_shared<videocapture::FakeVideoDevices>();
    fake->add({videocapture::VideoDevice{"cam", "Camera", true, "/dev/video-cam"}, 640, 480,
               {std::vector<std::uint8_t>(640 * 480 * 3, 0x40)}, std::nullopt});
    // Replaces the source for the whole process, so that start succeeds whatever access this
    // machine grants to its cameras.
    CameraPermission::setSource({[] { return CameraPermission::Status::authorized; },
                                 []() -> concurrencykit::Task<CameraPermission::Status> {
                                     co_return CameraPermission::Status::authorized;
                                 }});
    auto engine = makeCameraEngine({CameraPreset::medium, true, fake, nullptr});
    std::vector<std::shared_ptr<CameraOutput>> outputs;
    for (int i = 0; i < state.range(0); ++i) {
        outputs.push_back(std::make_shared<CameraOutput>([](const images::SampleBuffer& s) { benchmark::DoNotOptimize(s); }));
        concurrencykit::runBlocking(engine->addOutput(outputs.back()));
    }
    concurrencykit::runBlocking(engine->start());
    // Lets reused storage, such as the delivery's receiver vectors, grow before counting begins.
    for (int i = 0; i < 10; ++i) fake->play("cam");  // warm-up
    long allocations = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        // Counts the playing of the frame alone, leaving the loop's own work out.
        allocations += allocationsDuring([&] { fake->play("cam"); });
        ++frames;
    }
    state.counters["allocations"] = double(allocations) / double(frames);
    concurrencykit::runBlocking(engine->stop());
}
// With 0 receivers the engine returns before converting, which gives the baseline; 1 against 3
// shows what additional receivers cost.
BENCHMARK(BM_FanOut)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lumora::camera
