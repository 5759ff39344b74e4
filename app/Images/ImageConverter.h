#pragma once

// Module Images uses Qt (Core, Gui): QImage and QImageWriter stand in for the
// platform's bitmap and image-destination interfaces.

#include <QImage>

#include "ConcurrencyKit/Task.h"
#include "Images/CompressedImage.h"
#include "Images/ConversionOptions.h"

namespace lumora::images {

// Converts still pictures (composer attachments) into compact JPEG or PNG
// files, downscaling first when they exceed the maximum size. Stateless.
class ImageConverter {
public:
    // Runs on the global executor, never on the caller's; the awaiting task
    // resumes where it was. Throws ImageConverterError.
    concurrencykit::Task<CompressedImage> convert(QImage image, ConversionOptions options) const;
};

}  // namespace lumora::images
