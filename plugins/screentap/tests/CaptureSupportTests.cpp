#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>

#include "plugins/screentap/CaptureSupport.h"
#include "plugins/screentap/FaceDetector.h"
#include "plugins/screentap/ScreenCaptureTypes.h"
#include "TestSupport.h"

namespace screentap {
namespace {

using testing::blockMean;
using testing::decodeJpeg;
using testing::quadrants;

TEST(IntervalRule, PassesTheFirstFrameThenOnePerInterval) {
    constexpr uint64_t ms = 1'000'000;
    struct Step {
        uint64_t now;
        bool immediate;
        bool passes;
    };
    const Step steps[] = {
        {5 * ms, false, true},       // nothing has passed yet
        {100 * ms, false, false},    // 95 ms after it
        {1004 * ms, false, false},   // 999 ms
        {1005 * ms, false, true},    // exactly the interval
        {1006 * ms, true, true},     // an immediate request bypasses it
        {1500 * ms, false, false},   // and restarts it
        {2006 * ms, false, true},
    };
    uint64_t last = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.now / ms);
        EXPECT_EQ(intervalPasses(last, step.now, 1000, step.immediate), step.passes);
    }
}

TEST(RendererNumbers, AreClampedWithADebugLine) {
    testing::DebugLines::install();
    EXPECT_EQ(clampDelay(-5), 0);
    EXPECT_EQ(clampDelay(250), 250);
    EXPECT_EQ(clampQuality(0), 1);
    EXPECT_EQ(clampQuality(85), 85);
    EXPECT_EQ(clampQuality(500), 100);
    EXPECT_EQ(clampDimension(-1), 16);
    EXPECT_EQ(clampDimension(1 << 30), 7680);
    EXPECT_EQ(testing::DebugLines::count("out of range"), 5u);
}

// Shrinking gives each output pixel the mean of the source area it covers,
// shares of the pixels cut by its edges included (within 1 of the exact
// mean); a flat colour stays exactly that colour; row padding is never read.
TEST(ScaleImage, ShrinkingAveragesTheAreaEachPixelCovers) {
    struct Case {
        int sourceWidth, sourceHeight, width, height, padding;
    };
    const Case cases[] = {
        {960, 540, 320, 240, 0},    // the common screen's factors: 3 by 2.25
        {1366, 768, 640, 480, 8},   // neither factor a simple fraction
        {7, 5, 3, 2, 12},
        {640, 480, 640, 240, 0},    // one axis only
        {640, 480, 320, 240, 0},    // the encoder's smaller output sizes
        {101, 57, 1, 1, 4},
        {33, 1, 10, 1, 0},
        {300, 400, 5, 2, 4},        // hundreds of source rows to one output row
    };
    std::mt19937 random(5);
    for (const Case c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sourceWidth << "x" << c.sourceHeight << " to " << c.width << "x"
                                          << c.height);
        const int stride = c.sourceWidth * 4 + c.padding;
        std::vector<uint8_t> pixels(static_cast<size_t>(stride) * c.sourceHeight, 255);
        for (int y = 0; y < c.sourceHeight; ++y)
            for (int k = 0; k < c.sourceWidth * 4; ++k) pixels[static_cast<size_t>(y) * stride + k] = random() % 256;
        cv::Mat out;
        ASSERT_TRUE(scaleImage(BgraImage{pixels.data(), c.sourceWidth, c.sourceHeight, stride}, c.width, c.height, out));
        ASSERT_EQ(out.cols, c.width);
        ASSERT_EQ(out.rows, c.height);
        const double sx = double(c.sourceWidth) / c.width, sy = double(c.sourceHeight) / c.height;
        int worst = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                double sum[4] = {0, 0, 0, 0};
                for (int j = int(y * sy); j < std::min(c.sourceHeight, int(std::ceil((y + 1) * sy))); ++j)
                    for (int i = int(x * sx); i < std::min(c.sourceWidth, int(std::ceil((x + 1) * sx))); ++i) {
                        const double cover = (std::min(i + 1.0, (x + 1) * sx) - std::max(double(i), x * sx)) *
                                             (std::min(j + 1.0, (y + 1) * sy) - std::max(double(j), y * sy));
                        for (int ch = 0; ch < 4; ++ch)
                            sum[ch] += cover * pixels[static_cast<size_t>(j) * stride + i * 4 + ch];
                    }
                for (int ch = 0; ch < 4; ++ch)
                    worst = std::max(worst, std::abs(out.ptr<uint8_t>(y)[x * 4 + ch] - int(std::lround(sum[ch] / (sx * sy)))));
            }
        EXPECT_LE(worst, 1);

        const std::vector<uint8_t> flat = [&] {
            std::vector<uint8_t> colour(pixels.size());
            for (size_t k = 0; k < colour.size(); ++k) colour[k] = std::array<uint8_t, 4>{37, 200, 90, 255}[k % stride % 4];
            return colour;
        }();
        ASSERT_TRUE(scaleImage(BgraImage{flat.data(), c.sourceWidth, c.sourceHeight, stride}, c.width, c.height, out));
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_EQ(std::memcmp(out.ptr<uint8_t>(y) + x * 4, flat.data(), 4), 0) << x << "," << y;
    }
    cv::Mat out;
    EXPECT_FALSE(scaleImage(BgraImage{}, 640, 480, out));
}

TEST(JpegEncoder, KeepsThePictureAtEverySize) {
    const auto picture = quadrants(640, 480);
    const BgraImage image{picture.data(), 640, 480, 640 * 4};
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{640, 480}, Case{1280, 720}, Case{320, 240}, Case{200, 150}, Case{1920, 1080}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const auto jpeg = encodeToJpeg(image, 85, c.width, c.height);
        ASSERT_FALSE(jpeg.empty());
        const auto decoded = decodeJpeg(jpeg.data(), jpeg.size());
        ASSERT_EQ(decoded.width, c.width);
        ASSERT_EQ(decoded.height, c.height);
        // The inner half of each quadrant: stretched, never cropped.
        const int w = c.width, h = c.height;
        struct Block {
            int x0, y0;
            double b, g, r;
        };
        for (const Block block : {Block{0, 0, 0, 0, 255}, Block{1, 0, 0, 255, 0}, Block{0, 1, 255, 0, 0},
                                  Block{1, 1, 255, 255, 255}}) {
            const int x0 = block.x0 * w / 2 + w / 8, y0 = block.y0 * h / 2 + h / 8;
            EXPECT_NEAR(blockMean(decoded, x0, y0, x0 + w / 4, y0 + h / 4, 0), block.b, 6);
            EXPECT_NEAR(blockMean(decoded, x0, y0, x0 + w / 4, y0 + h / 4, 1), block.g, 6);
            EXPECT_NEAR(blockMean(decoded, x0, y0, x0 + w / 4, y0 + h / 4, 2), block.r, 6);
        }
    }
}

// A shrink encoded in one pass (its pixels straight to the encoder's planes)
// looks as the shrunk pixels encoded from the pixels do.
TEST(JpegEncoder, OnePassShrinkMatchesShrinkingThenEncoding) {
    const auto photo = testing::astronaut();
    const BgraImage image{photo.bgra.data(), photo.width, photo.height, photo.width * 4};
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{160, 160}, Case{320, 106}, Case{96, 64}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        cv::Mat shrunk;
        ASSERT_TRUE(scaleImage(image, c.width, c.height, shrunk));
        const auto viaPixels = encodeToJpeg(BgraImage{shrunk.data, c.width, c.height, static_cast<int32_t>(shrunk.step)}, 85,
                                            c.width, c.height);
        const auto onePass = encodeToJpeg(image, 85, c.width, c.height);
        const auto expected = decodeJpeg(viaPixels.data(), viaPixels.size());
        const auto got = decodeJpeg(onePass.data(), onePass.size());
        ASSERT_EQ(got.width, c.width);
        ASSERT_EQ(got.height, c.height);
        ASSERT_EQ(got.bgra.size(), expected.bgra.size());
        double sum[3] = {0, 0, 0};
        int worst = 0;
        for (size_t k = 0; k < got.bgra.size(); ++k) {
            if (k % 4 == 3) continue;
            const int difference = std::abs(int(got.bgra[k]) - int(expected.bgra[k]));
            sum[k % 4] += difference;
            worst = std::max(worst, difference);
        }
        for (int channel = 0; channel < 3; ++channel) EXPECT_LT(sum[channel] / (c.width * c.height), 1.0) << channel;
        EXPECT_LE(worst, 16);
    }
}

TEST(JpegEncoder, QualityTradesSizeAndBadInputGivesNothing) {
    const auto photo = testing::astronaut();
    ASSERT_EQ(photo.width, 320);
    const BgraImage image{photo.bgra.data(), photo.width, photo.height, photo.width * 4};
    EXPECT_LT(encodeToJpeg(image, 20, 320, 320).size(), encodeToJpeg(image, 95, 320, 320).size());
    EXPECT_TRUE(encodeToJpeg(BgraImage{}, 85, 640, 480).empty());
    EXPECT_TRUE(encodeToJpeg(image, 85, 0, 480).empty());
    EXPECT_TRUE(encodeToJpeg(BgraImage{photo.bgra.data(), 320, 320, 100}, 85, 640, 480).empty());  // short rows
}

// A grab that arrives in bands gives the frame the whole grab gives: the rows
// are read only once the feed has them (the rows not yet in hold other
// pixels), and a band that does not come drops the frame.
TEST(StreamFrame, AGrabInBandsIsReadOnlyAsItArrives) {
    struct Case {
        int sourceWidth, sourceHeight, width, height, band;
    };
    const Case cases[] = {
        {1920, 1080, 640, 480, 136},  // thirds across, to the encoder's planes
        {1920, 1080, 640, 480, 1},
        {1366, 768, 640, 480, 100},   // no simple factor
        {1920, 1080, 1280, 720, 7},   // to the stream, then stretched to the output
        {640, 480, 640, 480, 64},     // kept as it is
        {1920, 1080, 16, 16, 50},     // too steep for our own passes
    };
    std::mt19937 random(11);
    for (const Case c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sourceWidth << "x" << c.sourceHeight << " to " << c.width << "x" << c.height
                                          << " in bands of " << c.band);
        const int stride = c.sourceWidth * 4;
        std::vector<uint8_t> screen(static_cast<size_t>(stride) * c.sourceHeight);
        for (auto& byte : screen) byte = static_cast<uint8_t>(random());
        const BgraImage whole{screen.data(), c.sourceWidth, c.sourceHeight, stride};
        cv::Mat stream;
        const auto expected = encodeStreamFrame(whole, stream, 640, 480, 85, c.width, c.height);
        ASSERT_FALSE(expected.empty());

        for (const int lostAfter : {-1, c.sourceHeight / 2}) {
            SCOPED_TRACE(lostAfter < 0 ? "every band" : "a band lost");
            std::vector<uint8_t> grab(screen.size(), 0x5a);
            int arrived = 0, asked = 0;
            bool backwards = false;
            const RowFeed feed = [&](int32_t rows) {
                backwards |= rows < asked;
                asked = rows;
                while (arrived < rows) {
                    if (lostAfter >= 0 && arrived >= lostAfter) return -1;
                    const int next = std::min(c.sourceHeight, arrived + c.band);
                    std::memcpy(grab.data() + static_cast<size_t>(arrived) * stride, screen.data() + static_cast<size_t>(arrived) * stride,
                                static_cast<size_t>(next - arrived) * stride);
                    arrived = next;
                }
                return arrived;
            };
            const auto jpeg = encodeStreamFrame(BgraImage{grab.data(), c.sourceWidth, c.sourceHeight, stride}, stream, 640, 480, 85,
                                                c.width, c.height, feed);
            EXPECT_FALSE(backwards);
            if (lostAfter < 0) {
                EXPECT_TRUE(jpeg == expected);
            } else {
                EXPECT_TRUE(jpeg.empty());
            }
        }
    }
}

TEST(FaceConfidence, MapsLevelWeightsIntoZeroToOne) {
    EXPECT_DOUBLE_EQ(confidenceFromLevelWeight(0.0), 0.5);
    EXPECT_GT(confidenceFromLevelWeight(4.0), 0.98);
    EXPECT_LT(confidenceFromLevelWeight(-4.0), 0.02);
    EXPECT_LT(confidenceFromLevelWeight(1.0), confidenceFromLevelWeight(2.0));
    EXPECT_GE(confidenceFromLevelWeight(-1e6), 0.0);
    EXPECT_LE(confidenceFromLevelWeight(1e6), 1.0);
}

}  // namespace
}  // namespace screentap
