#pragma once

// Bitmaps for the seasonal layers' contents, rendered when a layer is built
// or laid out, never per frame: an asset at an exact point size and pixel
// scale, and the procedural round sprite. Both give a null image for an empty
// size or scale, and renderImage for an asset that does not open (logged
// once by name). Main thread only.

#include <QImage>

#include "UI/Seasonal/HalloweenTables.h"

namespace lumora::ui {

// An sRGB colour, components 0 to 1.
struct SpriteColor {
    double red = 0;
    double green = 0;
    double blue = 0;
};

// ceil(width x scale) by ceil(height x scale) premultiplied ARGB pixels.
QImage renderImage(ImageResource resource, uicomponents::layers::Size size, double scale);
// A square of ceil(size x scale) pixels: a radial gradient from the centre
// colour through the edge colour to transparent at the inscribed circle.
QImage radialSprite(SpriteColor edgeColor, SpriteColor centerColor, double size, double scale);

}  // namespace lumora::ui
