/*
 * Computes resize dimensions and builds cache keys. One size calculation serves both the scaled
 * decoding and the later processing step, so a picture decoded at the filled size passes through
 * process() untouched. Identifiers feed the key, so any setting that changes a processor's output
 * has to appear in its identifier.
 */
#include "ImagePipeline/ImageRequest.h"

#include <algorithm>
#include <cmath>

namespace lumora::imagepipeline {

std::string ResizeProcessor::identifier() const {
    return "resize(fill," + std::to_string(target_.width()) + "x" + std::to_string(target_.height()) + ",noupscale)";
}

QSize ResizeProcessor::filledSize(QSize source, QSize target) {
    if (source.isEmpty() || target.isEmpty()) return source;
    // The larger ratio makes both sides cover the target: 240 x 320 for 72 x 72 gives max(0.3,
    // 0.225) = 0.3, hence 72 x 96.
    const double scale = std::max(static_cast<double>(target.width()) / source.width(),
                                  static_cast<double>(target.height()) / source.height());
    if (scale >= 1) return source;
    // The bounds keep rounding from leaving a side short of the target or, below, larger than the
    // source.
    const int width = std::max(target.width(), static_cast<int>(std::lround(source.width() * scale)));
    const int height = std::max(target.height(), static_cast<int>(std::lround(source.height() * scale)));
    return {std::min(width, source.width()), std::min(height, source.height())};
}

std::optional<QSize> ResizeProcessor::decodeSize(QSize source) const {
    const QSize filled = filledSize(source, target_);
    if (filled == source) return std::nullopt;
    return filled;
}

QImage ResizeProcessor::process(QImage image) const {
    const QSize filled = filledSize(image.size(), target_);
    if (filled == image.size()) return image;
    return image.scaled(filled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

std::string ImageRequest::cacheKey() const {
    // The address carries its length, so no address can pass for another with processors.
    std::string key = std::to_string(url.size()) + ":" + url;
    for (const auto& processor : processors) {
        key += '\n';
        key += processor ? processor->identifier() : std::string("none");
    }
    return key;
}

}  // namespace lumora::imagepipeline
