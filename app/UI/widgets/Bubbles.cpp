#include "UI/widgets/Bubbles.h"

#include <QPainter>
#include <QRadialGradient>
#include <QtMath>

#include <algorithm>
#include <optional>

#include "UI/Palette.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/GlowBackgrounds.h"
#include "UIComponents/widgets/ImageBlur.h"
#include "UIComponents/widgets/Shapes.h"

namespace lumora::ui {

namespace uic = uicomponents;

namespace bubbles {
constexpr qreal kBubbleShadowRadius = 20;
constexpr qreal kBubbleShadowDrop = 4;
constexpr qreal kSlabRadius = 12;

// The blurred shape drawn at `shape`'s place: `pathShadow` leaves its margin on every side.
void drawShadow(QPainter& painter, const QPainterPath& shape, qreal radius, qreal scale, QPointF offset, const QColor& color) {
    QImage shadow = uic::pathShadow(shape, radius, scale);
    if (shadow.isNull()) return;
    const qreal margin = uic::shadowMargin(radius);
    shadow.setDevicePixelRatio(1);
    {
        QPainter tint(&shadow);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(shadow.rect(), color);
    }
    const QRectF bounds = shape.boundingRect();
    painter.drawImage(QRectF(bounds.topLeft() + offset - QPointF(margin, margin),
                             QSizeF(shadow.width() / scale, shadow.height() / scale)),
                      shadow);
}
// The content's own size: its hint, within its minimum and maximum (a fixed-size widget has no hint).
QSize idealSize(const QWidget* content) {
    return content->sizeHint().expandedTo(content->minimumSize()).boundedTo(content->maximumSize()).expandedTo(QSize(0, 0));
}
}  // namespace bubbles

QPainterPath thoughtBubbleShape(const QRectF& rect) {
    const qreal h = rect.height();
    const qreal s = std::min(h / 38, 1.0);
    QPainterPath big, small;
    big.addEllipse(QRectF(6 * s, rect.bottom() - 8.8 * s, 11 * s, 11 * s));
    small.addEllipse(QRectF(-3 * s, rect.bottom() - 2.6 * s, 8 * s, 8 * s));
    // The union, whatever the parts' directions (overlaps must not cancel out).
    return uic::roundedRectangle(rect, std::min(h * 0.5, 19.0)).united(big).united(small);
}

ThoughtBubble::ThoughtBubble(qreal maxWidth, ThoughtBubbleTail tail, QWidget* content, QWidget* parent)
    : QWidget(parent), maxWidth_(maxWidth), tail_(tail), content_(content) {
    if (content_ != nullptr) {
        content_->setParent(this);
        content_->show();
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Room for what shows of the shadow (its faint outer tail is cut) and for the tail circles.
qreal ThoughtBubble::shadowMargin() { return 1.5 * bubbles::kBubbleShadowRadius + bubbles::kBubbleShadowDrop; }

QSizeF ThoughtBubble::bubbleSize(std::optional<qreal> offeredWidth) const {
    if (content_ == nullptr) return {};
    // Only the content is measured: offered, capped at maxWidth, then at its ideal width.
    qreal width = std::min(offeredWidth.value_or(maxWidth_), maxWidth_);
    width = std::max<qreal>(0, std::min<qreal>(width, bubbles::idealSize(content_).width()));
    const int w = qFloor(width);
    const qreal height = content_->hasHeightForWidth() ? content_->heightForWidth(w) : bubbles::idealSize(content_).height();
    return {width, height};
}

QRectF ThoughtBubble::bubbleRect() const {
    const qreal m = shadowMargin();
    const QSizeF size = bubbleSize(width() - 2 * m);
    return QRectF(m, m, size.width(), size.height());
}

QSize ThoughtBubble::sizeHint() const {
    const QSizeF size = bubbleSize(std::nullopt);
    const qreal m = shadowMargin();
    return QSize(qCeil(size.width() + 2 * m), qCeil(size.height() + 2 * m));
}

int ThoughtBubble::heightForWidth(int width) const {
    const qreal m = shadowMargin();
    return qCeil(bubbleSize(width - 2 * m).height() + 2 * m);
}

void ThoughtBubble::resizeEvent(QResizeEvent*) {
    if (content_ != nullptr) content_->setGeometry(bubbleRect().toAlignedRect());
}

void ThoughtBubble::paintEvent(QPaintEvent*) {
    const QRectF bubble = bubbleRect();
    if (bubble.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(bubble.topLeft());
    // The shape in its own space from the origin; a top tail mirrors it about its middle.
    QPainterPath shape = thoughtBubbleShape(QRectF(QPointF(), bubble.size()));
    if (tail_ == ThoughtBubbleTail::top) {
        shape = QTransform(1, 0, 0, -1, 0, bubble.height()).map(shape);
    }
    // The shadow after the flip, so it always falls downwards.
    QColor shade = Qt::black;
    shade.setAlphaF(0.24F);
    bubbles::drawShadow(painter, shape, bubbles::kBubbleShadowRadius, devicePixelRatioF(), QPointF(0, bubbles::kBubbleShadowDrop), shade);
    painter.fillPath(shape, qColor(Color::Label::cream));
}

GlassBackground* bubbleBackground(QWidget* content, QWidget* parent) {
    return glassBackground(content, [](const QRectF& rect) { return uic::roundedRectangle(rect, 24); }, parent);
}

BubbleShadow::BubbleShadow(QWidget* content, QWidget* parent) : QWidget(parent), content_(content) {
    if (content_ != nullptr) {
        content_->setParent(this);
        content_->show();
    }
}

QSize BubbleShadow::sizeHint() const {
    const QSize inner = content_ != nullptr ? bubbles::idealSize(content_) : QSize();
    return QSize(qCeil(inner.width() + margins.left() + margins.right()), qCeil(inner.height() + margins.top() + margins.bottom()));
}

void BubbleShadow::resizeEvent(QResizeEvent*) {
    if (content_ != nullptr) content_->setGeometry(QRectF(rect()).marginsRemoved(margins).toAlignedRect());
}

QRectF BubbleShadow::slabRect() const {
    return QRectF(rect()).marginsRemoved(margins).adjusted(7, 7, -7, -7).translated(0, 10);
}

void BubbleShadow::paintEvent(QPaintEvent*) {
    const QRectF slab = slabRect();
    if (slab.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor shade = Qt::black;
    shade.setAlphaF(0.66F);
    bubbles::drawShadow(painter, uic::roundedRectangle(slab, 24), bubbles::kSlabRadius, devicePixelRatioF(), QPointF(), shade);
}

BubbleShadow* bubbleShadow(QWidget* content, QWidget* parent) { return new BubbleShadow(content, parent); }

VignetteOverlay::VignetteOverlay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
}

void VignetteOverlay::paintEvent(QPaintEvent*) {
    if (width() <= 0 || height() <= 0) return;
    QPainter painter(this);
    // An ellipse of the view's proportions: a unit gradient stretched to the size,
    // reaching its last stop at 0.82 of the width and of the height from the centre.
    QRadialGradient gradient(QPointF(0, 0), 0.82);
    const auto black = [](float alpha) {
        QColor c = Qt::black;
        c.setAlphaF(alpha);
        return c;
    };
    gradient.setColorAt(0, Qt::transparent);
    gradient.setColorAt(0.4, Qt::transparent);
    gradient.setColorAt(0.72, black(0.16F));
    gradient.setColorAt(1, black(0.45F));
    painter.translate(width() / 2.0, height() / 2.0);
    painter.scale(width(), height());
    painter.fillRect(QRectF(-0.5, -0.5, 1, 1), gradient);
}

}  // namespace lumora::ui
