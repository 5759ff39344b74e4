#pragma once

// The system font at a size and weight. Sizes are device-independent pixels
// (a point size would scale with the X server's DPI); tracking is absolute.

#include <QFont>

namespace lumora::uicomponents {

QFont systemFont(qreal pixelSize, QFont::Weight weight = QFont::Normal);
// `font` with letters `tracking` pixels further apart (negative: closer).
QFont tracked(QFont font, qreal tracking);

}  // namespace lumora::uicomponents
