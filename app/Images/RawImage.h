#pragma once

#include <QImage>

#include "Images/ImageSize.h"

namespace lumora::images {

// A decoded bitmap with its display scale (pixels per point), as the
// screen-area capture delivers it. QImage is shared by reference counting.
struct RawImage {
    QImage cgImage;
    double scale = 1;

    ImageSize pixelSize() const;
    // The pixel size divided by `scale`; a scale that is not a positive
    // number is taken as 1 so the size never becomes infinite or NaN.
    ImageSize pointSize() const;
};

}  // namespace lumora::images
