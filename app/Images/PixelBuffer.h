#pragma once

#include <cstdint>

#include "Foundation/SharedBytes.h"

namespace lumora::images {

// One captured video frame as raw pixels, the way camera and screen capture
// hand it over. Qt-free, so capture and connection code builds in the core
// trees; `data` is shared, so copies are cheap and the encoder reads it in place.
struct PixelBuffer {
    enum class Format {
        bgra8,  // bytes B, G, R, A (X11 and most capture paths)
        rgba8,  // bytes R, G, B, A
    };

    // The colour space the source tagged the frame with.
    enum class ColorSpace {
        unspecified,  // the source did not say; encoded as sRGB
        sRGB,
        sRGBLinear,
        displayP3,
        adobeRGB,
        proPhotoRGB,
    };

    int width = 0;
    int height = 0;
    std::int64_t bytesPerRow = 0;
    Format format = Format::bgra8;
    platform::SharedBytes data;
    ColorSpace colorSpace = ColorSpace::unspecified;

    bool operator==(const PixelBuffer&) const = default;
};

}  // namespace lumora::images
