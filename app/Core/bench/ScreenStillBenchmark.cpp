// Screen still: one 2560x1600 BGRA display frame through the screen recording
// service's frame handler with the real image encoder (JPEG 0.6 within
// 1920x1280). At 5 frames a second an encoding must end within 100 ms at p95
// so frames never queue; p50/p95/p99 are reported as counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Core/Media/ScreenRecordingService.h"
#include "Images/VideoFrameImageEncoder.h"

namespace {

using namespace lumora;

// A desktop-like picture: gradients with text-sized detail, so the JPEG has real work.
images::PixelBuffer displayFrame() {
    const int width = 2560, height = 1600;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &bytes[(static_cast<std::size_t>(y) * width + x) * 4];
            const bool glyph = ((x / 3) ^ (y / 5)) % 7 == 0 && (y / 24) % 3 != 0;
            p[0] = glyph ? 20 : static_cast<std::uint8_t>(x * 255 / width);
            p[1] = glyph ? 20 : static_cast<std::uint8_t>(y * 255 / height);
            p[2] = glyph ? 20 : static_cast<std::uint8_t>(128 + 100 * std::sin(x * 0.01));
            p[3] = 255;
        }
    }
    images::PixelBuffer frame;
    frame.width = width;
    frame.height = height;
    frame.bytesPerRow = std::int64_t{width} * 4;
    frame.format = images::PixelBuffer::Format::bgra8;
    frame.data = platform::SharedBytes(std::move(bytes));
    return frame;
}

double percentile(std::vector<double> samples, double fraction) {
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(samples.size())))];
}

void BM_ScreenStill2560x1600(benchmark::State& state) {
    auto encoder = std::make_shared<images::VideoFrameImageEncoder>();
    auto service = core::ScreenRecordingService::make(
        nullptr, [](auto&&...) { return std::shared_ptr<screencapture::ScreenCaptureSession>(); },
        [encoder](const images::PixelBuffer& pixels, const images::ConversionOptions& options) {
            return encoder->encode(pixels, options);
        });
    screencapture::CapturedFrame frame;
    frame.pixelBuffer = displayFrame();
    std::vector<double> millis;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        service->handleFrame(frame, 0);
        millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["p50_ms"] = percentile(millis, 0.50);
    state.counters["p95_ms"] = percentile(millis, 0.95);
    state.counters["p99_ms"] = percentile(millis, 0.99);
}
BENCHMARK(BM_ScreenStill2560x1600)->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace

BENCHMARK_MAIN();
