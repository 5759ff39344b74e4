/*
 * Turns a theme's colour and font values into Qt's own types, forcing numbers that lie outside the
 * accepted range back into it first.
 */
#include "Markup/widgets/ThemeConversion.h"

#include <algorithm>
#include <cmath>

namespace lumora::markup {
namespace {

float unit(double component) {
    if (!(component > 0)) return 0;  // also NaN
    return component >= 1 ? 1.0F : static_cast<float>(component);
}

}  // namespace

QColor toQColor(const markupstyles::Theme::Color& color) {
    return QColor::fromRgbF(unit(color.red), unit(color.green), unit(color.blue), unit(color.alpha));
}

QFont toQFont(const markupstyles::Theme::Font& font, const QFont& base) {
    QFont result(base);
    if (!font.family.empty()) result.setFamily(QString::fromStdString(font.family));
    if (font.size > 0 && std::isfinite(font.size)) {
        // 0.3 rounds to 0 and is raised to 1.
        result.setPixelSize(static_cast<int>(std::clamp(std::lround(font.size), 1L, 4096L)));
    }
    // The weights count up from 0, so 0 becomes 100 and 8 becomes 900.
    result.setWeight(static_cast<QFont::Weight>(100 * (static_cast<int>(font.weight) + 1)));
    return result;
}

}  // namespace lumora::markup
