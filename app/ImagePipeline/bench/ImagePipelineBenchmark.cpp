/*
 * Measures two costs: decoding a large JPEG down to avatar size, and looking up a picture already
 * in memory. Both build their input and pipeline before the timed loop and call the pipeline
 * directly, so nothing is fetched and the request addresses serve only as keys.
 */
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "ImagePipeline/ImagePipeline.h"

namespace {

using namespace lumora::imagepipeline;

// A 2048 x 2048 photograph-like JPEG: gradients with some grain, so the
// encoder cannot make it trivially small.
std::vector<std::uint8_t> largeJPEG() {
    QImage image(2048, 2048, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Grain runs from 0 to 22 and depends only on x and y, so every run encodes the same
            // picture.
            const int grain = static_cast<int>((static_cast<unsigned>(x * 7919 + y * 104729) >> 3) % 23);
            line[x] = qRgb((x / 8 + grain) & 0xFF, (y / 8 + grain) & 0xFF, ((x + y) / 16) & 0xFF);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return {bytes.begin(), bytes.end()};
}

void BM_DecodeLargeJPEGTo80(benchmark::State& state) {
    const auto bytes = largeJPEG();
    const auto pipeline = ImagePipeline::make();
    const ImageRequest request{"http://127.0.0.1/large.jpg", {std::make_shared<ResizeProcessor>(QSize(80, 80))}};
    for (auto _ : state) {
        QImage image = pipeline->decode(bytes, request);
        benchmark::DoNotOptimize(image);
        // Guards the measurement: the square source must fill 80 x 80 exactly.
        if (image.size() != QSize(80, 80)) state.SkipWithError("wrong size");
    }
    state.counters["jpegBytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_DecodeLargeJPEGTo80)->Unit(benchmark::kMillisecond);

// The timed part includes building the cache key, since cachedImage() does so on each call.
void BM_MemoryCacheHit(benchmark::State& state) {
    const auto pipeline = ImagePipeline::make();
    const ImageRequest request{"http://127.0.0.1/avatar.png", {std::make_shared<ResizeProcessor>(QSize(80, 80))}};
    QImage picture(80, 80, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::blue);
    pipeline->memoryCache().insert(request.cacheKey(), picture);
    // A realistic cache: a hundred other avatars beside it.
    for (int i = 0; i < 100; ++i) pipeline->memoryCache().insert("other" + std::to_string(i), picture);
    for (auto _ : state) {
        auto hit = pipeline->cachedImage(request);
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_MemoryCacheHit)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Qt needs an application object to locate plugins, among them image format plugins, so it is
    // created before any benchmark runs.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
