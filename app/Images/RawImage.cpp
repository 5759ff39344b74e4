/*
 * Derives a bitmap's size in pixels and in points: 200 by 100 pixels at scale 2 measure 100 by 50
 * points.
 */
#include "Images/RawImage.h"

#include <cmath>

namespace lumora::images {

ImageSize RawImage::pixelSize() const {
    return {static_cast<double>(cgImage.width()), static_cast<double>(cgImage.height())};
}

ImageSize RawImage::pointSize() const {
    const double divisor = (std::isfinite(scale) && scale > 0) ? scale : 1.0;
    const ImageSize pixels = pixelSize();
    return {pixels.width / divisor, pixels.height / divisor};
}

}  // namespace lumora::images
