#include "Markup/widgets/ThemeConversion.h"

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

}  // namespace lumora::markup
