/*
 * Builds a QColor from a palette colour, with its opacity as the alpha.
 */
#pragma once

#include <QColor>

#include "UI/Palette.h"

namespace lumora::ui {

inline QColor qColor(const Rgba& color) {
    QColor result(color.red, color.green, color.blue);
    result.setAlphaF(color.opacity);
    return result;
}

}  // namespace lumora::ui
