#pragma once

// The theme's own colour values as Qt colours, where the view layer draws.

#include <QColor>

#include "MarkupStyles/Theme.h"

namespace lumora::markup {

// Components are clamped to 0...1 (NaN counts as 0), so a colour never
// leaves the sRGB range QPainter expects.
QColor toQColor(const markupstyles::Theme::Color& color);

}  // namespace lumora::markup
