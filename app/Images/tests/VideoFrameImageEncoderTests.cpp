/*
 * Encodes synthetic one-colour frames to JPEG or PNG, then decodes the bytes again to compare
 * size, format, pixels and colour space with what went in. makeFrame builds a well-formed buffer,
 * and the failure cases start from such a buffer with some fields changed, or from an empty one.
 * The tables feed parameterised tests, while single tests cover samples, quality limits and
 * threads. Tests that encode make their own const encoder, and the last one shares it between
 * threads to show that encoding leaves no state behind that would alter another result.
 */
#include "Images/VideoFrameImageEncoder.h"

#include <gtest/gtest.h>

#include <QColorSpace>

#include <cstdint>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "Images/QtColorSpace.h"
#include "Images/VideoFrameImageEncoderError.h"
#include "ImageTestSupport.h"

namespace lumora::images {
namespace {

using testing::decode;
using testing::SizeCase;

// A frame of one colour, with `padding` spare bytes at the end of each row.
PixelBuffer makeFrame(int width, int height, PixelBuffer::Format format = PixelBuffer::Format::bgra8,
                      QRgb colour = qRgb(200, 40, 10), int padding = 0) {
    PixelBuffer frame;
    frame.width = width;
    frame.height = height;
    frame.format = format;
    // The width is widened to 64 bits before the multiplication. A row is 4 bytes a pixel plus the
    // padding, so 16 pixels with 12 spare bytes give 76.
    frame.bytesPerRow = static_cast<std::int64_t>(width) * 4 + padding;
    // Every byte starts as 0x7f, so the padding keeps a value that none of the test colours use
    // and shows up if it is read as a pixel.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(frame.bytesPerRow * height), 0x7f);
    const auto red = static_cast<std::uint8_t>(qRed(colour));
    const auto green = static_cast<std::uint8_t>(qGreen(colour));
    const auto blue = static_cast<std::uint8_t>(qBlue(colour));
    for (int y = 0; y < height; ++y) {
        // Rows start at multiples of bytesPerRow, not of width * 4; the two differ as soon as
        // there is padding.
        std::uint8_t* row = bytes.data() + y * frame.bytesPerRow;
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = row + x * 4;
            if (format == PixelBuffer::Format::bgra8) {
                // The default colour (200, 40, 10) is stored as 10, 40, 200, 255 here and as 200,
                // 40, 10, 255 in the other branch.
                pixel[0] = blue, pixel[1] = green, pixel[2] = red;
            } else {
                pixel[0] = red, pixel[1] = green, pixel[2] = blue;
            }
            pixel[3] = 0xff;
        }
    }
    // The vector is moved from here, so the pixels must be complete before this line.
    frame.data = platform::SharedBytes(std::move(bytes));
    return frame;
}

class VideoFrameSizeTest : public ::testing::TestWithParam<SizeCase> {};

// The larger side of the maximum is the target for the longer side of the frame, whichever way the
// frame is turned; the shorter side follows in proportion.
TEST_P(VideoFrameSizeTest, ScalesToTheLargerMaximumValue) {
    const SizeCase& c = GetParam();
    const VideoFrameImageEncoder encoder;
    const CompressedImage result = encoder.encode(makeFrame(c.width, c.height), {c.format, c.maxSize});

    EXPECT_EQ(result.pixelSize,
              (ImageSize{static_cast<double>(c.expectedWidth), static_cast<double>(c.expectedHeight)}));
    EXPECT_EQ(result.mimeType, c.format.isPng() ? "image/png" : "image/jpeg");
    // Reading the bytes back checks the file itself, as pixelSize and mimeType are only what the
    // encoder reports about it.
    const auto decoded = decode(result.data);
    EXPECT_EQ(decoded.format, c.format.isPng() ? "png" : "jpeg");
    EXPECT_EQ(decoded.image.size(), QSize(c.expectedWidth, c.expectedHeight));
}

// A 1600 by 2560 portrait with maximum 1920 by 1280 becomes 1200 by 1920: 2560 shrinks to 1920,
// and 1600 * 0.75 is 1200. Fitting it inside the maximum box would give 800 by 1280 instead.
// Frames at or below the target keep their size, and so do those with a zero maximum or none. With
// 0.4 both sides come out below one pixel and are held at 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, VideoFrameSizeTest,
    ::testing::Values(
        SizeCase{"cameraFrame", 1920, 1080, ImageSize{1280, 1280}, ConversionFormat::jpeg(0.6), 1280, 720},
        SizeCase{"screenFrame", 2560, 1600, ImageSize{1920, 1280}, ConversionFormat::jpeg(0.6), 1920, 1200},
        SizeCase{"portraitScreen", 1600, 2560, ImageSize{1920, 1280}, ConversionFormat::png(), 1200, 1920},
        SizeCase{"smallFrameUnscaled", 640, 480, ImageSize{1280, 1280}, ConversionFormat::jpeg(0.6), 640, 480},
        SizeCase{"equalToTargetUnscaled", 1280, 720, ImageSize{1280, 1280}, ConversionFormat::png(), 1280, 720},
        SizeCase{"zeroMaxSizeUnscaled", 64, 48, ImageSize{0, 0}, ConversionFormat::png(), 64, 48},
        // Frames do not round the target: 0.4 still scales, down to one pixel.
        SizeCase{"fractionalTargetNotRounded", 1000, 800, ImageSize{0.4, 0.4}, ConversionFormat::png(), 1, 1},
        SizeCase{"noMaxSize", 320, 240, std::nullopt, ConversionFormat::jpeg(0.6), 320, 240}),
    [](const auto& info) { return std::string(info.param.name); });

struct ColourCase {
    const char* name;
    PixelBuffer::Format format;
    int padding;
};

class VideoFrameColourTest : public ::testing::TestWithParam<ColourCase> {};

// PNG is lossless, so the pixels can be compared exactly; JPEG could shift them slightly. Swapped
// red and blue would show as (90, 30, 220).
TEST_P(VideoFrameColourTest, PixelsAreReadInTheirByteOrder) {
    const QRgb colour = qRgb(220, 30, 90);
    const VideoFrameImageEncoder encoder;
    const auto result = encoder.encode(makeFrame(16, 8, GetParam().format, colour, GetParam().padding),
                                       {ConversionFormat::png()});
    const QImage decoded = decode(result.data).image;
    // This must hold before the loop, because QImage::pixel needs coordinates inside the picture.
    ASSERT_EQ(decoded.size(), QSize(16, 8));
    // The corners expose a wrong row length. With 12 bytes of padding row 7 starts at byte 532; a
    // reader stepping 64 bytes a row would look at 448, which lies in the padding of row 5.
    for (const QPoint point : {QPoint(0, 0), QPoint(15, 0), QPoint(0, 7), QPoint(15, 7)}) {
        EXPECT_EQ(decoded.pixel(point), colour) << point.x() << "," << point.y();
    }
}

// Both paddings are whole pixels, 12 bytes being three and 4 being one. A row length that is not a
// multiple of 4 is an error, covered by rowNotWholePixels.
INSTANTIATE_TEST_SUITE_P(Cases, VideoFrameColourTest,
                         ::testing::Values(ColourCase{"bgra", PixelBuffer::Format::bgra8, 0},
                                           ColourCase{"rgba", PixelBuffer::Format::rgba8, 0},
                                           ColourCase{"bgraWithRowPadding", PixelBuffer::Format::bgra8, 12},
                                           ColourCase{"rgbaWithRowPadding", PixelBuffer::Format::rgba8, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// A sample must give the same size as its bare frame would: 1920 by 1080 comes down to 1280 by
// 720.
TEST(VideoFrameImageEncoderTest, SampleCarriesItsFrameThrough) {
    const VideoFrameImageEncoder encoder;
    const auto result = encoder.encode(SampleBuffer{makeFrame(1920, 1080)}, {ConversionFormat::jpeg(0.6), ImageSize{1280, 1280}});
    EXPECT_EQ(result.pixelSize, (ImageSize{1280, 720}));
    EXPECT_EQ(result.mimeType, "image/jpeg");
}

// A sample with no frame has its own error kind, so a caller can tell it from a frame that was
// there but could not be encoded.
TEST(VideoFrameImageEncoderTest, SampleWithoutImageBufferThrowsNoImageBuffer) {
    const VideoFrameImageEncoder encoder;
    try {
        encoder.encode(SampleBuffer{}, {ConversionFormat::jpeg(0.6)});
        // Reached only when encode returns normally. FAIL also leaves the test, so the reuse check
        // at the end runs only after the expected throw.
        FAIL() << "expected VideoFrameImageEncoderError";
    } catch (const VideoFrameImageEncoderError& error) {
        EXPECT_EQ(error.kind(), VideoFrameImageEncoderError::Kind::noImageBuffer);
    }
    // The encoder is unaffected and ready for the next frame.
    EXPECT_NO_THROW(encoder.encode(makeFrame(8, 8), {ConversionFormat::jpeg(0.6)}));
}

// Whole files are compared: 1.7 must give the same bytes as 1.0, and -0.2 the same as 0.0. This
// relies on equal input and quality giving equal output.
TEST(VideoFrameImageEncoderTest, QualityIsClamped) {
    const VideoFrameImageEncoder encoder;
    const PixelBuffer frame = makeFrame(64, 64);
    EXPECT_EQ(encoder.encode(frame, {ConversionFormat::jpeg(1.7)}).data,
              encoder.encode(frame, {ConversionFormat::jpeg(1.0)}).data);
    EXPECT_EQ(encoder.encode(frame, {ConversionFormat::jpeg(-0.2)}).data,
              encoder.encode(frame, {ConversionFormat::jpeg(0.0)}).data);
}

struct ColourSpaceCase {
    const char* name;
    PixelBuffer::ColorSpace space;
    // The space expected in the decoded PNG, which for an unspecified frame is sRGB.
    QColorSpace::NamedColorSpace encoded;
};

class VideoFrameColourSpaceTest : public ::testing::TestWithParam<ColourSpaceCase> {};

// The tag reaches the file, and a file's space reads back as the same tag.
TEST_P(VideoFrameColourSpaceTest, FrameColourSpaceIsKept) {
    const VideoFrameImageEncoder encoder;
    PixelBuffer frame = makeFrame(8, 8);
    frame.colorSpace = GetParam().space;
    const QImage decoded = decode(encoder.encode(frame, {ConversionFormat::png()}).data).image;
    EXPECT_EQ(decoded.colorSpace(), QColorSpace(GetParam().encoded));
    const auto readBack = fromQColorSpace(decoded.colorSpace());
    // Unspecified is the one tag that does not survive the round trip: it is written as sRGB, and
    // the file cannot tell that from a frame tagged sRGB.
    EXPECT_EQ(readBack, GetParam().space == PixelBuffer::ColorSpace::unspecified ? PixelBuffer::ColorSpace::sRGB
                                                                                 : GetParam().space);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VideoFrameColourSpaceTest,
    ::testing::Values(ColourSpaceCase{"unspecifiedIsSRGB", PixelBuffer::ColorSpace::unspecified, QColorSpace::SRgb},
                      ColourSpaceCase{"sRGB", PixelBuffer::ColorSpace::sRGB, QColorSpace::SRgb},
                      ColourSpaceCase{"sRGBLinear", PixelBuffer::ColorSpace::sRGBLinear, QColorSpace::SRgbLinear},
                      ColourSpaceCase{"displayP3", PixelBuffer::ColorSpace::displayP3, QColorSpace::DisplayP3},
                      ColourSpaceCase{"adobeRGB", PixelBuffer::ColorSpace::adobeRGB, QColorSpace::AdobeRgb},
                      ColourSpaceCase{"proPhotoRGB", PixelBuffer::ColorSpace::proPhotoRGB, QColorSpace::ProPhotoRgb}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VideoFrameImageEncoderTest, SpacesWithoutANameOfOursAreUnspecified) {
    EXPECT_EQ(fromQColorSpace(QColorSpace()), PixelBuffer::ColorSpace::unspecified);
    // A valid space with sRGB primaries but a gamma of 1.8 matches no tag, so recognising the
    // primaries alone is not enough.
    const QColorSpace custom(QColorSpace::Primaries::SRgb, 1.8f);
    ASSERT_TRUE(custom.isValid());
    EXPECT_EQ(fromQColorSpace(custom), PixelBuffer::ColorSpace::unspecified);
    // The value 99 has no enumerator; the conversion must answer with an invalid space rather than
    // pick a real one.
    EXPECT_FALSE(toQColorSpace(static_cast<PixelBuffer::ColorSpace>(99)).isValid());
}

struct BadFrameCase {
    const char* name;
    PixelBuffer frame;
    ConversionFormat format;
};

// Takes the frame by value, so the change is made to a copy and the result can be used straight
// inside the table.
PixelBuffer changed(PixelBuffer frame, auto change) {
    change(frame);
    return frame;
}

class VideoFrameBadInputTest : public ::testing::TestWithParam<BadFrameCase> {};

// Each case must throw this error type with the kind encodingFailed. An exception of another type
// passes the catch and fails the test.
TEST_P(VideoFrameBadInputTest, MalformedFrameThrowsEncodingFailed) {
    const VideoFrameImageEncoder encoder;
    try {
        encoder.encode(GetParam().frame, {GetParam().format, ImageSize{1280, 1280}});
        FAIL() << "expected VideoFrameImageEncoderError";
    } catch (const VideoFrameImageEncoderError& error) {
        EXPECT_EQ(error.kind(), VideoFrameImageEncoderError::Kind::encodingFailed);
    }
}

// An 8 by 8 frame has rows of 32 bytes and 256 bytes in all, so dataOneByteShort leaves 255 and
// rowShorterThanWidth claims 16. In rowNotWholePixels the row goes from 36 to 35 bytes, which
// still covers 32 and stays within the data; only the division into 4-byte pixels is broken.
INSTANTIATE_TEST_SUITE_P(
    Cases, VideoFrameBadInputTest,
    ::testing::Values(
        BadFrameCase{"emptyFrame", PixelBuffer{}, ConversionFormat::jpeg(0.6)},
        BadFrameCase{"emptyData", changed(makeFrame(8, 8), [](auto& f) { f.data = {}; }), ConversionFormat::png()},
        BadFrameCase{"dataOneByteShort", changed(makeFrame(8, 8), [](auto& f) { f.data = platform::SharedBytes(f.data.data(), f.data.size() - 1); }), ConversionFormat::png()},
        BadFrameCase{"zeroWidth", changed(makeFrame(8, 8), [](auto& f) { f.width = 0; }), ConversionFormat::jpeg(0.6)},
        BadFrameCase{"negativeHeight", changed(makeFrame(8, 8), [](auto& f) { f.height = -8; }), ConversionFormat::png()},
        BadFrameCase{"rowShorterThanWidth", changed(makeFrame(8, 8), [](auto& f) { f.bytesPerRow = 16; }), ConversionFormat::png()},
        BadFrameCase{"rowNotWholePixels", changed(makeFrame(8, 8, PixelBuffer::Format::bgra8, qRgb(1, 2, 3), 4),
                                                  [](auto& f) { f.bytesPerRow -= 1; }),
                     ConversionFormat::png()},
        BadFrameCase{"hugeSizeWithSmallData", changed(makeFrame(8, 8), [](auto& f) {
                         // Height times row length does not fit in 64 bits here, nor does width
                         // times 4 in 32 bits, so a plain product cannot be used to judge whether
                         // the data is large enough.
                         f.width = std::numeric_limits<int>::max();
                         f.height = std::numeric_limits<int>::max();
                         f.bytesPerRow = std::numeric_limits<std::int64_t>::max();
                     }),
                     ConversionFormat::jpeg(0.6)},
        BadFrameCase{"unknownPixelFormat", changed(makeFrame(8, 8), [](auto& f) {
                         f.format = static_cast<PixelBuffer::Format>(99);
                     }),
                     ConversionFormat::png()}),
    [](const auto& info) { return std::string(info.param.name); });

// The buffer is well formed, but JPEG stores each side in 16 bits, at most 65535, and no maximum
// size is given that would scale 70000 down.
TEST(VideoFrameImageEncoderTest, FrameTooWideForJpegThrowsEncodingFailed) {
    const VideoFrameImageEncoder encoder;
    EXPECT_THROW(encoder.encode(makeFrame(70000, 1), {ConversionFormat::jpeg(0.6)}), VideoFrameImageEncoderError);
}

TEST(VideoFrameImageEncoderTest, OneEncoderServesSeveralThreads) {
    const VideoFrameImageEncoder encoder;
    const PixelBuffer frame = makeFrame(640, 480);
    // The reference is made before any thread starts, so the threads are compared with a result
    // that had no competition.
    const platform::SharedBytes expected = encoder.encode(frame, {ConversionFormat::jpeg(0.6), ImageSize{320, 320}}).data;
    // One counter a thread, sized up front. Each thread writes only its own element, so no lock is
    // needed.
    std::vector<int> matches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The index is captured by value because the loop changes it while the threads run; the
        // captures by reference outlive the threads thanks to the join below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                const auto result = encoder.encode(frame, {ConversionFormat::jpeg(0.6), ImageSize{320, 320}});
                if (result.data == expected && result.pixelSize == ImageSize{320, 240}) ++matches[t];
            }
        });
    }
    // Joining comes before the counters are read, and a thread object destroyed while still
    // joinable would end the program.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(matches, std::vector<int>(4, 5));
}

}  // namespace
}  // namespace lumora::images
