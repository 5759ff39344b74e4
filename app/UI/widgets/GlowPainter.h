#pragma once

// The glow pattern into a QImage (UI/GlowPattern.h draws it).

#include <QImage>
#include <QSize>

namespace lumora::ui {

// Draws the frame at `time` seconds into `canvas` (its pixel size is the
// canvas size; premultiplied ARGB32).
void drawGlowPattern(QImage& canvas, float time);
QImage glowFrame(QSize canvas, float time);

}  // namespace lumora::ui
