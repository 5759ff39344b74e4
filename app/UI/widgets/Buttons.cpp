/*
 * Paints round and capsule buttons by hand and animates two of them: one fades between fill
 * colours, the other turns its arrow on a spring. Each animation starts from a state change, gives
 * the driver a test for whether it is still running, and is read at the driver's current time when
 * painting. Sizes come from the label or from constructor values, and the hit shapes also serve as
 * the painted outlines where a button has a background. A plain widget that fills itself with a
 * material's colour completes the set.
 */
#include "UI/widgets/Buttons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "UI/Palette.h"
#include "UI/Strings.h"
#include "UI/widgets/Colors.h"
#include "UIComponents/widgets/ImageBlur.h"
#include "UIComponents/widgets/Materials.h"
#include "UIComponents/widgets/SymbolSet.h"
#include "UIComponents/widgets/SystemFont.h"

namespace lumora::ui {

namespace uic = uicomponents;

namespace buttons {

constexpr qreal labelPadding = 6;

// Mixes each channel, alpha included, in a straight line: 0.2 to 0.6 at t = 0.25 gives 0.3. A t
// outside 0 to 1 would overshoot both colours, so the caller clamps it.
QColor mix(const QColor& from, const QColor& to, double t) {
    auto lerp = [t](float a, float b) { return a + (b - a) * static_cast<float>(t); };
    QColor out;
    out.setRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()), lerp(from.blueF(), to.blueF()),
                lerp(from.alphaF(), to.alphaF()));
    return out;
}

// White at `opacity` over `base`, as one colour.
QColor washed(const QColor& base, float opacity) {
    // Source-over blending: a base alpha of 0.5 under 0.06 of white gives 0.5 + 0.06 * 0.5 = 0.53.
    // Each channel is divided by that alpha because QColor holds unpremultiplied values, and the
    // tiny floor avoids dividing by zero when both are fully transparent.
    const float a = base.alphaF() + opacity * (1 - base.alphaF());
    auto channel = [&](float c) { return (c * base.alphaF() * (1 - opacity) + opacity) / std::max(a, 1e-6F); };
    QColor out;
    out.setRgbF(channel(base.redF()), channel(base.greenF()), channel(base.blueF()), a);
    return out;
}

}  // namespace buttons

BlurButton::BlurButton(QWidget* parent) : ShapedButton(parent), font_(uic::systemFont(17, QFont::Medium)) {
    // Until a tint is set, both ends of the fade are this same fill, so the progress value makes
    // no difference to the colour.
    fromFill_ = fillFor(std::nullopt);
}

BlurButton::~BlurButton() = default;

void BlurButton::setLabelText(const QString& text) {
    text_ = text;
    // A non-empty symbol wins over text in both labelSize and paintEvent, so it must be cleared
    // for the text to show.
    symbol_.clear();
    setText(text);
    updateGeometry();
    update();
}

// `frame` is the room the label takes in the button's size, while `symbolSize` is the side of the
// square actually drawn, centred in that room.
void BlurButton::setLabelSymbol(const QString& name, QSizeF frame, qreal symbolSize) {
    symbol_ = name;
    symbolFrame_ = frame;
    symbolSize_ = symbolSize;
    text_.clear();
    updateGeometry();
    update();
}

void BlurButton::setLabelFont(const QFont& font) {
    font_ = font;
    updateGeometry();
    update();
}

void BlurButton::setLabelColor(const QColor& color) {
    color_ = color;
    update();
}

QColor BlurButton::fillFor(const std::optional<QColor>& tint) const {
    if (tint) return *tint;
    return buttons::washed(uic::materialColor(uic::Material::contentBackground), 0.06F);
}

// Setting the same tint again returns early, so it does not restart a running fade.
void BlurButton::setTint(std::optional<QColor> tint) {
    if (tint == tint_) return;
    // Must be read before tint_ changes, because backgroundColor depends on it. A change made 30 %
    // of the way through a fade starts from that blended colour, without a jump.
    fromFill_ = backgroundColor();
    tint_ = std::move(tint);
    const auto now = driver_.now();
    change_.setImmediately(0);
    change_.animateTo(1, uic::Curve::standard(), now);
    driver_.run([this](auto at) { return change_.isAnimating(at); });
    update();
}

QColor BlurButton::backgroundColor() const {
    return buttons::mix(fromFill_, fillFor(tint_), std::clamp(change_.value(driver_.now()), 0.0, 1.0));
}

QSizeF BlurButton::labelSize() const {
    if (!symbol_.isEmpty()) return symbolFrame_;
    const QFontMetricsF metrics(font_);
    return {metrics.horizontalAdvance(text_), metrics.height()};
}

// Rounds up so the label is never cut: a label of 41.2 by 20 gives 54 by 32.
QSize BlurButton::sizeHint() const {
    const QSizeF label = labelSize();
    return QSize(qCeil(label.width() + 2 * buttons::labelPadding), qCeil(label.height() + 2 * buttons::labelPadding));
}

QPainterPath BlurButton::hitShape() const { return uic::capsule(QRectF(rect())); }

void BlurButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set on the painter before anything is drawn, so a press dims fill and label alike.
    painter.setOpacity(isDown() ? 0.4 : 1.0);
    const QPainterPath shape = hitShape();
    painter.fillPath(shape, backgroundColor());
    // Keeps a label larger than the button from spilling past the capsule.
    painter.setClipPath(shape);
    const QSizeF label = labelSize();
    const QRectF labelRect(QPointF((width() - label.width()) / 2, (height() - label.height()) / 2), label);
    if (!symbol_.isEmpty()) {
        // In a 32 px button with a 20 px frame, a 9 px symbol runs from 11.5 to 20.5.
        const QRectF square(labelRect.center() - QPointF(symbolSize_ / 2, symbolSize_ / 2), QSizeF(symbolSize_, symbolSize_));
        uic::drawSymbol(painter, symbol_, square, color_);
    } else {
        painter.setFont(font_);
        painter.setPen(color_);
        painter.drawText(labelRect, Qt::AlignCenter, text_);
    }
}

CloseButton::CloseButton(qreal size, qreal iconSize, std::function<void()> action, QWidget* parent)
    : ShapedButton(parent), size_(size), iconSize_(iconSize), action_(std::move(action)) {
    setAccessibleName(QString::fromStdString(Strings::close().resolved()));
    // Relies on size_ being initialised already, since the hint is computed from it.
    setFixedSize(sizeHint());
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) action_();
    });
}

QSize CloseButton::sizeHint() const { return QSize(qCeil(size_), qCeil(size_)); }

// Uses the exact size rather than the rounded-up widget: for 30.5 the widget is 31 px wide but the
// circle stays 30.5.
QPainterPath CloseButton::hitShape() const { return uic::circle(QRectF(0, 0, size_, size_)); }

void CloseButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    uic::fillMaterial(painter, hitShape(), uic::Material::ultraThin);
    const QRectF square((size_ - iconSize_) / 2, (size_ - iconSize_) / 2, iconSize_, iconSize_);
    uic::drawSymbol(painter, QStringLiteral("xmark"), square, Qt::white);
}

RotateButton::RotateButton(qreal size, core::LocalizedText accessibilityLabel, std::function<void()> action, QWidget* parent)
    : ShapedButton(parent), size_(size), action_(std::move(action)) {
    setAccessibilityLabel(std::move(accessibilityLabel));
    setFixedSize(sizeHint());
    connect(this, &QAbstractButton::clicked, this, [this] { press(); });
}

RotateButton::~RotateButton() = default;

void RotateButton::setAccessibilityLabel(core::LocalizedText label) {
    accessibilityLabel_ = std::move(label);
    setAccessibleName(QString::fromStdString(accessibilityLabel_.resolved()));
}

void RotateButton::press() {
    // The spring starts first, then the action: quick presses each add half a
    // turn and the spring carries the arrow to the latest angle.
    ++spins_;
    // The target is never wrapped at 360, so the arrow keeps turning the same way: as spins_ goes
    // from 0 to 1 to 2, the target goes to 270 and then 450.
    angle_.animateTo(90.0 + 180.0 * static_cast<double>(spins_), uic::Curve::spring(0.45, 0.7), driver_.now());
    driver_.run([this](auto now) { return angle_.isAnimating(now); });
    if (action_) action_();
}

double RotateButton::angle() const { return angle_.value(driver_.now()); }
bool RotateButton::isTurning() const { return angle_.isAnimating(driver_.now()); }

QSize RotateButton::sizeHint() const { return QSize(qCeil(size_ + 2 * margin), qCeil(size_ + 2 * margin)); }

// Covers the whole widget, so presses on the margin around the symbol count too.
QPainterPath RotateButton::hitShape() const { return uic::circle(QRectF(rect())); }

void RotateButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal symbolSize = 0.64 * size_;
    const QString name = QStringLiteral("arrow.trianglehead.2.clockwise");
    const QPointF centre(width() / 2.0, height() / 2.0);
    const qreal scale = devicePixelRatioF();
    // The shadow: the symbol's alpha blurred once (radius 3), turned with the
    // symbol, then moved 1 px down.
    const QImage shadow = uic::cachedShadow(name, QSizeF(symbolSize, symbolSize), 3, scale, [&](QPainter& shape) {
        uic::drawSymbol(shape, name, QRectF(0, 0, symbolSize, symbolSize), Qt::black);
    });
    // The room the blur adds around the symbol. This local hides the `margin` that sizeHint uses,
    // which is a separate value.
    const qreal margin = uic::shadowMargin(3);
    painter.save();
    // The 1 px shift comes before the rotation; the other way round, the shadow would circle the
    // symbol as it turns instead of staying below it.
    painter.translate(centre + QPointF(0, 1));
    painter.rotate(angle());
    painter.setOpacity(0.55);
    painter.drawImage(QRectF(-symbolSize / 2 - margin, -symbolSize / 2 - margin, symbolSize + 2 * margin, symbolSize + 2 * margin), shadow);
    // Also brings the opacity back to full, so the white symbol is not drawn at 0.55.
    painter.restore();
    painter.translate(centre);
    painter.rotate(angle());
    uic::drawSymbol(painter, name, QRectF(-symbolSize / 2, -symbolSize / 2, symbolSize, symbolSize), Qt::white);
}

Blur::Blur(uic::Material material, QWidget* parent) : QWidget(parent), material_(material) {}

void Blur::setMaterial(uic::Material material) {
    material_ = material;
    update();
}

// Fills the rectangle with the material's single colour; the pixels behind the widget are not read
// here.
void Blur::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), uic::materialColor(material_));
}

}  // namespace lumora::ui
