#pragma once

// Module Images uses Qt (Core, Gui): QImage and QImageWriter stand in for the
// platform's image framework.

#include "Images/CompressedImage.h"
#include "Images/ConversionOptions.h"
#include "Images/PixelBuffer.h"
#include "Images/SampleBuffer.h"

namespace lumora::images {

// Encodes captured camera and screen frames into JPEG or PNG, downscaling
// them to the maximum size first. Keeps no state between calls, so one
// encoder may be used from several capture threads at once; owners hold it
// by std::shared_ptr for their lifetime.
class VideoFrameImageEncoder {
public:
    VideoFrameImageEncoder() = default;
    VideoFrameImageEncoder(const VideoFrameImageEncoder&) = delete;
    VideoFrameImageEncoder& operator=(const VideoFrameImageEncoder&) = delete;

    // Throws VideoFrameImageEncoderError (noImageBuffer, encodingFailed).
    CompressedImage encode(const SampleBuffer& sample, const ConversionOptions& options) const;
    // Throws VideoFrameImageEncoderError::encodingFailed, also for a frame
    // whose size, row length or data do not fit together.
    CompressedImage encode(const PixelBuffer& pixels, const ConversionOptions& options) const;
};

}  // namespace lumora::images
