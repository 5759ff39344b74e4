/*
 * Encodes a still picture as JPEG or PNG away from the caller's executor. The public method passes
 * image and options to a free coroutine, which switches to the global executor and then runs a
 * synchronous path: optional downscale, encoding into a byte array, and packing the bytes with
 * their MIME type and size. Encoder result codes turn into exceptions on that path.
 */
#include "Images/ImageConverter.h"

#include <cmath>

#include "ConcurrencyKit/Executor.h"
#include "Images/ImageConverterError.h"
#include "Images/ImageEncoding.h"

namespace lumora::images {

namespace {

// High-quality CPU downscale into a new 8-bit premultiplied RGBA bitmap;
// nullopt when no downscale applies or the bitmap cannot be allocated.
std::optional<QImage> downscaled(const QImage& image, const ImageSize& maxSize) {
    // Rounding comes before the size check, so 1280.4 limits the longer side to 1280, while 0.4
    // becomes 0 and means no downscale.
    const double target = std::round(std::max(maxSize.width, maxSize.height));
    const auto size = detail::downscaledSize(image.width(), image.height(), target);
    if (!size) return std::nullopt;
    QImage scaled = image.scaled(*size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull()) return std::nullopt;
    scaled = scaled.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (scaled.isNull()) return std::nullopt;
    return scaled;
}

CompressedImage convertNow(const QImage& image, const ConversionOptions& options) {
    QImage bitmap = image;
    if (options.maxSize && !image.isNull()) {
        // An empty result is not an error here: the picture is then encoded at its full size.
        if (auto smaller = downscaled(image, *options.maxSize)) bitmap = std::move(*smaller);
    }
    QByteArray bytes;
    switch (detail::write(bitmap, options.format, bytes)) {
        case detail::WriteResult::noWriter:
            throw ImageConverterError(ImageConverterError::Kind::destinationCreationFailed);
        case detail::WriteResult::writeFailed:
            throw ImageConverterError(ImageConverterError::Kind::finalizationFailed);
        case detail::WriteResult::ok: break;
    }
    return CompressedImage{
        platform::SharedBytes(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                              static_cast<std::size_t>(bytes.size())),
        detail::mimeType(options.format),
        {static_cast<double>(bitmap.width()), static_cast<double>(bitmap.height())},
    };
}

// Parameters are taken by value so that they live in the coroutine frame; references could dangle
// after the executor switch.
concurrencykit::Task<CompressedImage> convertInBackground(QImage image, ConversionOptions options) {
    co_await concurrencykit::on(concurrencykit::globalExecutor());
    co_return convertNow(image, options);
}

}  // namespace

concurrencykit::Task<CompressedImage> ImageConverter::convert(QImage image, ConversionOptions options) const {
    // Not a coroutine itself: the work must not depend on this converter living on.
    return convertInBackground(std::move(image), std::move(options));
}

}  // namespace lumora::images
