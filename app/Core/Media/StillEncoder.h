#pragma once

// Encodes one captured frame into a still for the voice agent; throws when it
// cannot. The application passes the image encoder's `encode`, so the
// services that keep stills need no image library of their own. Any thread.

#include <functional>

#include "Images/CompressedImage.h"
#include "Images/ConversionOptions.h"
#include "Images/PixelBuffer.h"

namespace lumora::core {

using StillEncoder = std::function<images::CompressedImage(const images::PixelBuffer&, const images::ConversionOptions&)>;

}  // namespace lumora::core
