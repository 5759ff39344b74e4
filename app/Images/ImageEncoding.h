#pragma once

// Shared encoding rules of the still-image converter and the video-frame
// encoder. Qt's image I/O (QImageWriter into a QBuffer) does the JPEG and PNG
// work; the sizing and quality rules are ours.

#include <QByteArray>
#include <QImage>

#include <optional>

#include "Images/ConversionFormat.h"

namespace lumora::images::detail {

// The requested quality clamped into 0...1; NaN becomes 1.
double clampedQuality(double quality);

// Qt's writer takes an integer quality 0...100.
int writerQuality(double quality);

// The size an image of `width` by `height` takes when its longer side is
// brought down to `target`; nullopt when no downscale applies
// (unless 0 < target < longer side). Sides are rounded half away from zero
// and never smaller than 1.
std::optional<QSize> downscaledSize(int width, int height, double target);

enum class WriteResult { ok, noWriter, writeFailed };

// Encodes `image` as `format` into `out`.
WriteResult write(const QImage& image, const ConversionFormat& format, QByteArray& out);

const char* mimeType(const ConversionFormat& format);

}  // namespace lumora::images::detail
