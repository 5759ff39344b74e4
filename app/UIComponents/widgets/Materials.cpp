#include "UIComponents/widgets/Materials.h"

#include <QPainter>
#include <QPainterPath>

namespace lumora::uicomponents {

QColor materialColor(Material material) {
    const MaterialFill fill = materialFill(material);
    QColor color(fill.red, fill.green, fill.blue);
    color.setAlphaF(fill.opacity);
    return color;
}

void fillMaterial(QPainter& painter, const QPainterPath& shape, Material material) {
    painter.fillPath(shape, materialColor(material));
}

}  // namespace lumora::uicomponents
