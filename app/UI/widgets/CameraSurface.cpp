/*
 * Lays out and paints the camera pieces with plain painter calls. The preview surface derives one
 * fitted rectangle and uses it twice, for the child preview's geometry on resize and for the
 * backdrop it paints itself, so the two stay in step. The cutout holds its region in its own
 * widget coordinates and repaints whole when the region changes. The container background only
 * adds a border colour to what glassBackground() builds.
 */
#include "UI/widgets/CameraSurface.h"

#include <QLinearGradient>
#include <QPainter>

#include "Camera/widgets/CameraPreview.h"
#include "UI/Palette.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/GlowBackgrounds.h"
#include "UIComponents/widgets/Shapes.h"
#include "UIComponents/widgets/SymbolSet.h"

namespace lumora::ui {

namespace uic = uicomponents;

QRectF aspectFitRect(const QRectF& space, std::optional<double> ratio) {
    // A missing, zero, negative or NaN ratio gives the whole space; writing the test as !(x > 0)
    // is what catches NaN.
    if (!ratio || !(*ratio > 0) || space.isEmpty()) return space;
    // A size of height 1 carries just the ratio. For 16:9 in 400 x 300 the result is 400 x 225,
    // centred with 37.5 above and below.
    const QSizeF fitted = QSizeF(*ratio, 1).scaled(space.size(), Qt::KeepAspectRatio);
    return QRectF(space.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
}

CameraPreviewSurface::CameraPreviewSurface(std::shared_ptr<camera::CameraPreviewSource> source,
                                           std::optional<double> aspectRatio, QWidget* parent)
    : QWidget(parent), aspectRatio_(aspectRatio), preview_(new camera::CameraPreview(std::move(source), this)) {}

QRectF CameraPreviewSurface::surfaceRect() const { return aspectFitRect(QRectF(QWidget::rect()), aspectRatio_); }

// toAlignedRect() rounds outwards, so a fractional surface leaves no strip of gradient at the
// picture's edge.
void CameraPreviewSurface::resizeEvent(QResizeEvent*) { preview_->setGeometry(surfaceRect().toAlignedRect()); }

void CameraPreviewSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF surface = surfaceRect();
    // Opaque greys, from the top-leading to the bottom-trailing corner.
    QLinearGradient gradient(surface.topLeft(), surface.bottomRight());
    gradient.setColorAt(0, QColor::fromRgbF(gradientTopWhite, gradientTopWhite, gradientTopWhite));
    gradient.setColorAt(1, QColor::fromRgbF(gradientBottomWhite, gradientBottomWhite, gradientBottomWhite));
    painter.fillRect(surface, gradient);
    QColor symbol = Qt::white;
    symbol.setAlphaF(0.45F);
    const qreal side = 26;
    uic::drawSymbol(painter, QStringLiteral("video.badge.waveform"),
                    QRectF(surface.center() - QPointF(side / 2, side / 2), QSizeF(side, side)), symbol);
}

SelectionCutout::SelectionCutout(QRectF rect, double dimAlpha, double cornerRadius, QColor strokeColor, double strokeWidth,
                                 QWidget* parent)
    : QWidget(parent),
      rect_(rect),
      dimAlpha_(dimAlpha),
      cornerRadius_(cornerRadius),
      strokeColor_(std::move(strokeColor)),
      strokeWidth_(strokeWidth) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void SelectionCutout::setRect(const QRectF& rect) {
    rect_ = rect;
    update();
}

// The pen is centred on this path, so with a stroke of 4 the path runs 4 outside the region and
// the line covers 2 to 6 outside it.
QPainterPath SelectionCutout::ringPath() const {
    return uic::roundedRectangle(rect_.adjusted(-strokeWidth_, -strokeWidth_, strokeWidth_, strokeWidth_), ringCornerRadius());
}

void SelectionCutout::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Even-odd: the area minus the region (one wholly outside leaves it all dimmed).
    QPainterPath dim;
    dim.setFillRule(Qt::OddEvenFill);
    dim.addRect(QRectF(QWidget::rect()));
    dim.addPath(uic::roundedRectangle(rect_, cornerRadius_));
    QColor black = Qt::black;
    black.setAlphaF(float(std::clamp(dimAlpha_, 0.0, 1.0)));
    painter.fillPath(dim, black);
    QPen pen(strokeColor_, strokeWidth_, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.strokePath(ringPath(), pen);
}

GlassBackground* containerBackground(QWidget* content, std::function<QPainterPath(const QRectF&)> shape, QWidget* parent) {
    auto* background = glassBackground(content, std::move(shape), parent);
    // The alpha replaces whatever alpha the palette colour has; it is not multiplied with it.
    QColor hairline = qColor(Color::Label::primary);
    hairline.setAlphaF(0.08F);
    background->setBorderColor(hairline);
    return background;
}

}  // namespace lumora::ui
