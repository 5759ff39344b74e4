#pragma once

// The theme's own colour values as Qt colours, where the view layer draws.

#include <QColor>
#include <QFont>

#include "MarkupStyles/Theme.h"

namespace lumora::markup {

// Components are clamped to 0...1 (NaN counts as 0), so a colour never
// leaves the sRGB range QPainter expects.
QColor toQColor(const markupstyles::Theme::Color& color);

// `base` with the theme font's family (unless empty), size in pixels as the
// kit sizes its fonts (rounded, at least 1; a size that is not positive keeps
// the base's) and weight (ultraLight 100 … black 900).
QFont toQFont(const markupstyles::Theme::Font& font, const QFont& base);

}  // namespace lumora::markup
