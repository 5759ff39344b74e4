#pragma once

#include <string>

#include "Foundation/SharedBytes.h"
#include "Images/ImageSize.h"

namespace lumora::images {

// An encoded picture ready to travel: a complete JPEG or PNG file, its MIME
// type and the pixel size of the bitmap that was encoded (after downscaling).
// Qt-free, so connections that send pictures build without Qt; the bytes are
// shared, so copies are cheap and safe across threads.
struct CompressedImage {
    platform::SharedBytes data;
    std::string mimeType;  // "image/jpeg" or "image/png"
    ImageSize pixelSize;

    bool operator==(const CompressedImage&) const = default;
};

}  // namespace lumora::images
