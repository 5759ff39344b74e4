#pragma once

#include <QByteArray>
#include <QColorSpace>

#include <cstdint>

namespace lumora::images {

// One captured video frame as raw pixels, the way camera and screen capture
// hand it over. `data` is implicitly shared; the encoder reads it in place.
struct PixelBuffer {
    enum class Format {
        bgra8,  // bytes B, G, R, A (X11 and most capture paths)
        rgba8,  // bytes R, G, B, A
    };

    int width = 0;
    int height = 0;
    std::int64_t bytesPerRow = 0;
    Format format = Format::bgra8;
    QByteArray data;
    QColorSpace colorSpace;  // invalid when the source did not say
};

}  // namespace lumora::images
