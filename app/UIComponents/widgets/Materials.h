#pragma once

// The kit's materials painted: translucent dark fills, no blur.

#include <QColor>

#include "UIComponents/Materials.h"

class QPainter;
class QPainterPath;

namespace lumora::uicomponents {

QColor materialColor(Material material);
void fillMaterial(QPainter& painter, const QPainterPath& shape, Material material);

}  // namespace lumora::uicomponents
