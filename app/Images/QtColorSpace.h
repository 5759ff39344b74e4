#pragma once

// The Qt side of a frame's colour space, for code that hands frames to Qt or
// takes them from it. Part of module Images (Qt Gui).

#include <QColorSpace>

#include "Images/PixelBuffer.h"

namespace lumora::images {

// An unspecified space gives an invalid QColorSpace.
QColorSpace toQColorSpace(PixelBuffer::ColorSpace space);

// A Qt space none of ours names (an ICC profile of its own, say) gives
// `unspecified`, which encodes as sRGB.
PixelBuffer::ColorSpace fromQColorSpace(const QColorSpace& space);

}  // namespace lumora::images
