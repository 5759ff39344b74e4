/*
 * Exercises the converter end to end: pictures go through the public coroutine, and the resulting
 * files are decoded again to check format, size and content. Parameterised suites cover the sizing
 * rules, quality clamping and failures, while single tests cover pixel fidelity, file size and the
 * executor on which an awaiting task resumes. A small blocking helper lets the ordinary tests call
 * the coroutine like a plain function.
 */
#include "Images/ImageConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Images/ImageConverterError.h"
#include "ImageTestSupport.h"

namespace lumora::images {
namespace {

using concurrencykit::runBlocking;
using testing::decode;
using testing::SizeCase;
using testing::makeImage;

// Blocks the test thread until the conversion ends, so its exceptions surface here and can be
// caught by the calling test.
CompressedImage convert(const QImage& image, const ConversionOptions& options) {
    return runBlocking(ImageConverter{}.convert(image, options));
}

class ImageConverterSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ImageConverterSizeTest, DownscalesOnlyWhenLargerThanTheTarget) {
    const SizeCase& c = GetParam();
    const CompressedImage result = convert(makeImage(c.width, c.height), {c.format, c.maxSize});

    const ImageSize expected{static_cast<double>(c.expectedWidth), static_cast<double>(c.expectedHeight)};
    EXPECT_EQ(result.pixelSize, expected);
    // The file is decoded as well, because the reported size and MIME type are set apart from the
    // encoded bytes and could disagree with them.
    const auto decoded = decode(result.data);
    EXPECT_EQ(decoded.format, c.format.isPng() ? "png" : "jpeg");
    EXPECT_EQ(result.mimeType, c.format.isPng() ? "image/png" : "image/jpeg");
    EXPECT_EQ(decoded.image.size(), QSize(c.expectedWidth, c.expectedHeight));
}

// Used by both the size cases and the quality cases below.
const double nan = std::numeric_limits<double>::quiet_NaN();

// Expected sizes follow from target divided by longer side. For 2000 by 2100 limited to 1920, the
// factor is about 0.914, so the width 1828.57 rounds to 1829. A target of 999.5 first rounds to
// 1000, which halves 2000 by 1000 exactly. Each case name becomes part of the test name, so names
// must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageConverterSizeTest,
    ::testing::Values(
        SizeCase{"landscapeIsReduced", 4000, 3000, ImageSize{1280, 1280}, ConversionFormat::jpeg(0.85), 1280, 960},
        SizeCase{"portraitIsReduced", 300, 400, ImageSize{128, 128}, ConversionFormat::png(), 96, 128},
        SizeCase{"smallerImageKeepsItsSize", 1000, 800, ImageSize{1280, 1280}, ConversionFormat::jpeg(0.85), 1000, 800},
        SizeCase{"longerSideEqualToTarget", 1280, 700, ImageSize{1280, 1280}, ConversionFormat::png(), 1280, 700},
        SizeCase{"targetIsRoundedDown", 2000, 1000, ImageSize{1280.4, 100}, ConversionFormat::jpeg(0.6), 1280, 640},
        SizeCase{"targetHalfRoundsUp", 2000, 1000, ImageSize{100, 999.5}, ConversionFormat::png(), 1000, 500},
        SizeCase{"zeroMaxSizeLeavesUnscaled", 300, 200, ImageSize{0, 0}, ConversionFormat::png(), 300, 200},
        SizeCase{"negativeMaxSizeLeavesUnscaled", 300, 200, ImageSize{-50, -10}, ConversionFormat::png(), 300, 200},
        SizeCase{"targetRoundingToZeroLeavesUnscaled", 300, 200, ImageSize{0.4, 0.4}, ConversionFormat::png(), 300, 200},
        SizeCase{"nanMaxSizeLeavesUnscaled", 300, 200, ImageSize{nan, nan}, ConversionFormat::png(), 300, 200},
        SizeCase{"hugeMaxSizeLeavesUnscaled", 300, 200, ImageSize{1e300, 1e300}, ConversionFormat::png(), 300, 200},
        SizeCase{"thinSideRaisedToOne", 5000, 1, ImageSize{1280, 1280}, ConversionFormat::png(), 1280, 1},
        SizeCase{"smallerValueLimitsNeitherSide", 2000, 2100, ImageSize{1920, 1280}, ConversionFormat::jpeg(0.85), 1829, 1920},
        SizeCase{"noMaxSizeKeepsSize", 640, 480, std::nullopt, ConversionFormat::jpeg(0.85), 640, 480}),
    [](const auto& info) { return std::string(info.param.name); });

// QImage equality also compares the pixel format, so the decoded picture is converted before the
// comparison.
TEST(ImageConverterTest, PngKeepsEveryPixel) {
    const QImage input = makeImage(64, 48);
    const CompressedImage result = convert(input, {ConversionFormat::png()});
    const QImage decoded = decode(result.data).image.convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(decoded, input);
}

TEST(ImageConverterTest, DownscaledPictureKeepsItsContent) {
    // A solid colour must survive the smooth downscale unchanged.
    QImage input(400, 200, QImage::Format_RGB32);
    input.fill(qRgb(10, 200, 90));
    // The factor is 100 / 400 = 0.25, which gives 100 by 50.
    const CompressedImage result = convert(input, {ConversionFormat::png(), ImageSize{100, 100}});
    const QImage decoded = decode(result.data).image;
    ASSERT_EQ(decoded.size(), QSize(100, 50));
    // Reads a pixel in the middle of the result, and PNG is used so that no lossy step can shift
    // the colour.
    EXPECT_EQ(decoded.pixel(50, 25), qRgb(10, 200, 90));
}

struct QualityCase {
    const char* name;
    double requested;
    double equivalent;
};

class ImageConverterQualityTest : public ::testing::TestWithParam<QualityCase> {};

TEST_P(ImageConverterQualityTest, QualityIsClampedIntoZeroToOne) {
    const QImage input = makeImage(120, 90);
    const auto requested = convert(input, {ConversionFormat::jpeg(GetParam().requested)});
    const auto equivalent = convert(input, {ConversionFormat::jpeg(GetParam().equivalent)});
    EXPECT_EQ(requested.data, equivalent.data);
}

// Infinity is handled by the ordinary clamp, whereas NaN needs its own branch because it compares
// false with both bounds.
INSTANTIATE_TEST_SUITE_P(Cases, ImageConverterQualityTest,
                         ::testing::Values(QualityCase{"aboveOne", 1.7, 1.0}, QualityCase{"belowZero", -0.2, 0.0},
                                           QualityCase{"notANumber", nan, 1.0},
                                           QualityCase{"infinity", std::numeric_limits<double>::infinity(), 1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Both files hold the same picture at the same size, so the writer qualities, 10 and 95, are the
// sole difference between them.
TEST(ImageConverterTest, LowerQualityGivesSmallerFile) {
    const QImage input = makeImage(200, 150);
    const auto low = convert(input, {ConversionFormat::jpeg(0.1)});
    const auto high = convert(input, {ConversionFormat::jpeg(0.95)});
    EXPECT_LT(low.data.size(), high.data.size());
}

struct ErrorCase {
    const char* name;
    QImage image;
    ConversionOptions options;
};

class ImageConverterErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// Expects the failure to come from writing, not from finding a writer: the format is supported in
// these cases, but the image itself cannot be encoded.
TEST_P(ImageConverterErrorTest, UnwritableImageFailsFinalization) {
    try {
        convert(GetParam().image, GetParam().options);
        // Reached when nothing was thrown; FAIL records the failure and returns, so the handler
        // below does not see it.
        FAIL() << "expected ImageConverterError";
    } catch (const ImageConverterError& error) {
        EXPECT_EQ(error.kind(), ImageConverterError::Kind::finalizationFailed);
    }
}

// A QImage of 0 by 0 is a null image, like a default-constructed one. The case with a maximum size
// checks that a null image skips the downscale and still ends in the write failure. The wide image
// has no maximum size, so it reaches the JPEG writer at its full 70000 pixels.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageConverterErrorTest,
    ::testing::Values(ErrorCase{"nullImageAsJpeg", QImage(), {ConversionFormat::jpeg(0.85)}},
                      ErrorCase{"nullImageAsPngWithMaxSize", QImage(), {ConversionFormat::png(), ImageSize{10, 10}}},
                      ErrorCase{"zeroSizeImage", QImage(0, 0, QImage::Format_ARGB32), {ConversionFormat::png()}},
                      // JPEG cannot hold a side longer than 65500 pixels.
                      ErrorCase{"tooWideForJpeg", QImage(70000, 1, QImage::Format_RGB32), {ConversionFormat::jpeg(0.85)}}),
    [](const auto& info) { return std::string(info.param.name); });

// The conversion moves itself to the global executor, so this checks that the move does not leak
// into the task that awaits it. The lambda captures nothing, so its coroutine does not depend on
// the closure object staying alive.
TEST(ImageConverterTest, AwaitingTaskResumesOnItsOwnExecutor) {
    const bool sameExecutor = runBlocking([]() -> concurrencykit::Task<bool> {
        concurrencykit::Executor* before = concurrencykit::currentExecutor();
        const auto result = co_await ImageConverter{}.convert(makeImage(32, 32), {ConversionFormat::png()});
        // The data check makes sure a real conversion took place before the executors are judged
        // equal.
        co_return concurrencykit::currentExecutor() == before && !result.data.empty();
    });
    EXPECT_TRUE(sameExecutor);
}

}  // namespace
}  // namespace lumora::images
