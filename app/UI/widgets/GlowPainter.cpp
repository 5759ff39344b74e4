/*
 * Passes a QImage's raw pixels to renderGlowPattern as 32-bit words, first converting any image
 * that is not in one of three 32-bit formats.
 */
#include "UI/widgets/GlowPainter.h"

#include "UI/GlowPattern.h"

namespace lumora::ui {

void drawGlowPattern(QImage& canvas, float time) {
    if (canvas.format() != QImage::Format_ARGB32_Premultiplied && canvas.format() != QImage::Format_RGB32 &&
        canvas.format() != QImage::Format_ARGB32) {
        canvas = canvas.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    // The stride is wanted in pixels, hence bytes per line divided by four.
    renderGlowPattern(reinterpret_cast<std::uint32_t*>(canvas.bits()), canvas.width(), canvas.height(), canvas.bytesPerLine() / 4, time);
}

QImage glowFrame(QSize canvas, float time) {
    // An empty size still yields a real image: 0 by 5 becomes 1 by 5.
    QImage image(canvas.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    drawGlowPattern(image, time);
    return image;
}

}  // namespace lumora::ui
