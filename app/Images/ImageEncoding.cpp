/*
 * Holds the sizing, quality and writing steps that turn a QImage into file bytes. Sizing is plain
 * arithmetic done before any pixels are touched, and writing goes through an in-memory buffer with
 * failures reported as result codes.
 */
#include "Images/ImageEncoding.h"

#include <QBuffer>
#include <QImageWriter>

#include <algorithm>
#include <cmath>

namespace lumora::images::detail {

double clampedQuality(double quality) {
    // std::clamp would let NaN through, and rounding NaN to an integer gives no meaningful
    // quality.
    if (std::isnan(quality)) return 1.0;
    return std::clamp(quality, 0.0, 1.0);
}

int writerQuality(double quality) {
    return static_cast<int>(std::lround(clampedQuality(quality) * 100.0));
}

std::optional<QSize> downscaledSize(int width, int height, double target) {
    const int longer = std::max(width, height);
    // Written so that NaN fails the test too.
    if (!(target > 0 && target < static_cast<double>(longer))) return std::nullopt;
    const double factor = target / static_cast<double>(longer);
    auto side = [factor](int length) {
        const double scaled = std::round(factor * static_cast<double>(length));
        // A 5000 by 1 image with target 1280 has factor 0.256, so its short side rounds to 0 and
        // is raised to 1.
        return std::max(1, static_cast<int>(scaled));
    };
    return QSize(side(width), side(height));
}

WriteResult write(const QImage& image, const ConversionFormat& format, QByteArray& out) {
    out.clear();
    QBuffer buffer(&out);
    if (!buffer.open(QIODevice::WriteOnly)) return WriteResult::noWriter;
    QImageWriter writer(&buffer, format.isPng() ? "png" : "jpeg");
    if (!writer.canWrite()) return WriteResult::noWriter;
    if (const auto* jpeg = std::get_if<ConversionFormat::Jpeg>(&format.value)) {
        writer.setQuality(writerQuality(jpeg->quality));
    }
    if (image.isNull() || !writer.write(image)) {
        // A failed write may leave partial bytes behind, so callers get an empty array instead.
        out.clear();
        return WriteResult::writeFailed;
    }
    return WriteResult::ok;
}

const char* mimeType(const ConversionFormat& format) {
    return format.isPng() ? "image/png" : "image/jpeg";
}

}  // namespace lumora::images::detail
