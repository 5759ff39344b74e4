#include "Images/VideoFrameImageEncoder.h"

#include <QImage>
#include <QtEndian>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "Images/ImageEncoding.h"
#include "Images/QtColorSpace.h"
#include "Images/VideoFrameImageEncoderError.h"

namespace lumora::images {

namespace {

[[noreturn]] void fail() {
    throw VideoFrameImageEncoderError(VideoFrameImageEncoderError::Kind::encodingFailed);
}

QImage::Format qtFormat(PixelBuffer::Format format) {
    switch (format) {
        case PixelBuffer::Format::bgra8:
            // ARGB32 is 0xAARRGGBB in native order: bytes B, G, R, A on little-endian machines.
            static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "bgra8 frames assume a little-endian host");
            return QImage::Format_ARGB32;
        case PixelBuffer::Format::rgba8: return QImage::Format_RGBA8888;
    }
    fail();
}

// Wraps the frame's bytes without copying them, after checking that the size,
// row length and data length fit together: a short or malformed frame must
// never make us read past its data.
QImage wrap(const PixelBuffer& pixels) {
    constexpr std::int64_t bytesPerPixel = 4;
    if (pixels.width <= 0 || pixels.height <= 0) fail();
    const std::int64_t rowBytes = static_cast<std::int64_t>(pixels.width) * bytesPerPixel;
    if (pixels.bytesPerRow < rowBytes || pixels.bytesPerRow % bytesPerPixel != 0) fail();
    if (pixels.bytesPerRow > std::numeric_limits<qsizetype>::max() / pixels.height) fail();
    const std::int64_t needed = pixels.bytesPerRow * (pixels.height - 1) + rowBytes;
    if (static_cast<std::int64_t>(pixels.data.size()) < needed) fail();
    QImage image(pixels.data.data(), pixels.width, pixels.height,
                 static_cast<qsizetype>(pixels.bytesPerRow), qtFormat(pixels.format));
    if (image.isNull()) fail();
    return image;
}

}  // namespace

CompressedImage VideoFrameImageEncoder::encode(const SampleBuffer& sample, const ConversionOptions& options) const {
    if (!sample.imageBuffer) {
        throw VideoFrameImageEncoderError(VideoFrameImageEncoderError::Kind::noImageBuffer);
    }
    return encode(*sample.imageBuffer, options);
}

CompressedImage VideoFrameImageEncoder::encode(const PixelBuffer& pixels, const ConversionOptions& options) const {
    // `image` reads `pixels.data` in place; it never outlives this call.
    QImage image = wrap(pixels);

    if (options.maxSize) {
        // Frames use the larger value as is, without rounding it first.
        const double target = std::max(options.maxSize->width, options.maxSize->height);
        if (auto size = detail::downscaledSize(image.width(), image.height(), target)) {
            image = image.scaled(*size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            if (image.isNull()) fail();
        }
    }

    const QColorSpace space = toQColorSpace(pixels.colorSpace);
    image.setColorSpace(space.isValid() ? space : QColorSpace(QColorSpace::SRgb));
    if (options.format.isPng()) {
        image = image.convertToFormat(QImage::Format_RGBA8888);
        if (image.isNull()) fail();
    }

    QByteArray bytes;
    if (detail::write(image, options.format, bytes) != detail::WriteResult::ok || bytes.isEmpty()) fail();
    return CompressedImage{
        platform::SharedBytes(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                              static_cast<std::size_t>(bytes.size())),
        detail::mimeType(options.format),
        {static_cast<double>(image.width()), static_cast<double>(image.height())},
    };
}

}  // namespace lumora::images
