#pragma once

#include <QByteArray>

#include <string>

#include "Images/ImageSize.h"

namespace lumora::images {

// An encoded picture ready to travel: a complete JPEG or PNG file, its MIME
// type and the pixel size of the bitmap that was encoded (after downscaling).
// QByteArray is implicitly shared, so copies are cheap and safe across threads.
struct CompressedImage {
    QByteArray data;
    std::string mimeType;  // "image/jpeg" or "image/png"
    ImageSize pixelSize;

    bool operator==(const CompressedImage&) const = default;
};

}  // namespace lumora::images
