/*
 * Paints the keyboard into a cached image and then the marked key on top of it, both centred in
 * the widget. The setters store one input each, ask for a repaint and, where the picture of the
 * keys depends on that input, mark the cached grid stale. paintEvent reads the press progress once
 * and uses it for the grid, the zoom and the marked key, so the two drawings of that key stay
 * aligned. The drawing helpers multiply the painter's current opacity instead of replacing it,
 * which lets the dimming and the cross-fade of the two key looks combine.
 */
#include "Onboarding/widgets/KeyboardBackdrop.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "Onboarding/KeyboardLayout.h"
#include "UI/Palette.h"
#include "UI/widgets/Colors.h"
#include "UIComponents/Animation.h"
#include "UIComponents/widgets/AnimationDriver.h"
#include "UIComponents/widgets/ImageBlur.h"
#include "UIComponents/widgets/SystemFont.h"

namespace lumora::onboarding {

namespace keyboardbackdrop {

using keyboard::KeyBox;
using keyboard::KeyDef;
using keyboard::KeyState;

const uicomponents::Curve& pressCurve() {
    static const auto curve = uicomponents::Curve::cubicBezier(0.2, 0.9, 0.25, 1.0, 0.24);
    return curve;
}

const QFont& labelFont() {
    static const QFont font = uicomponents::systemFont(15, QFont::Medium);
    return font;
}

const QFont& smallFont() {
    static const QFont font = uicomponents::systemFont(11, QFont::Medium);
    return font;
}

const QColor& labelGrey() {
    static const QColor color(0x3C, 0x3C, 0x3C);
    return color;
}

const QColor& pressedFill() {
    static const QColor color(0xF1, 0xF1, 0xEF);
    return color;
}

QColor white(qreal alpha) { return QColor::fromRgbF(1, 1, 1, static_cast<float>(alpha)); }
QColor black(qreal alpha) { return QColor::fromRgbF(0, 0, 0, static_cast<float>(alpha)); }

// The same radius goes to both axes, in points, so corners stay circular on wide keys.
QPainterPath rounded(const QRectF& box, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    return path;
}

// The key's two shadows, blurred once per key size.
void drawShadows(QPainter& painter, const QRectF& box) {
    // The shadow is rendered for the device's pixel ratio, and the cache name carries the key's
    // width and height, so keys of equal size share one image.
    const qreal scale = painter.device()->devicePixelRatioF();
    const QString key = QStringLiteral("onboarding.keycap.%1x%2").arg(box.width()).arg(box.height());
    const QImage shadow = uicomponents::cachedShadow(key, box.size(), 0.23, scale, [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(rounded(QRectF(QPointF(0, 0), box.size()), 5), Qt::black);
    });
    const qreal margin = uicomponents::shadowMargin(0.23);
    // The blur spreads past the key, so the image is larger than the box by the margin on each
    // side: with a margin m, a key 40 wide gets a target 40 + 2m wide.
    const QRectF target(box.topLeft() - QPointF(margin, margin), box.size() + QSizeF(2 * margin, 2 * margin));
    painter.save();
    // The first shadow is the fainter one, 0.7 points lower at 40 percent of the current opacity.
    // Multiplying keeps the fade set by drawKey; restore() then brings that opacity back for the
    // second shadow.
    painter.setOpacity(painter.opacity() * 0.4);
    painter.drawImage(target.translated(0, 0.7), shadow);
    painter.restore();
    painter.drawImage(target, shadow);
}

// The key's print, centred: at 15 points, or at 11 where a name is wider than the key.
void drawLabel(QPainter& painter, const KeyDef& key, const QRectF& box, const QColor& color,
               const eventmonitor::KeyboardLayout* layout) {
    const auto label = keyboard::keyLabel(key, layout);
    if (!label) return;
    const QString text = QString::fromStdString(*label);
    painter.setPen(color);
    // Eight points are held back, four on each side of the centred text: a key 40 wide takes the
    // larger font up to a text width of 32.
    const bool fits = QFontMetricsF(labelFont()).horizontalAdvance(text) <= box.width() - 8;
    painter.setFont(fits ? labelFont() : smallFont());
    painter.drawText(box, Qt::AlignCenter, text);
}

// Layers the key from the bottom up: shadows, base fill, sheen, glow, top shade, print. The
// shadows come before the clip because they lie outside the key's shape, and the print comes after
// restore() so that the shade doesn't darken it.
void drawRaisedKey(QPainter& painter, const KeyDef& key, const QRectF& box, KeyState state,
                   const eventmonitor::KeyboardLayout* layout) {
    drawShadows(painter, box);
    const QPainterPath shape = rounded(box, 5);
    painter.save();
    painter.setClipPath(shape);
    painter.fillRect(box, ui::qColor(ui::Color::Background::raised));
    QLinearGradient sheen(box.topLeft(), box.bottomLeft());
    sheen.setColorAt(0, white(0.05));
    sheen.setColorAt(1, white(0.02));
    painter.fillRect(box, sheen);
    const QPointF glowCentre(box.left() + 0.45 * box.width(), box.bottom());
    QRadialGradient glow(glowCentre, 0.7 * std::max(box.width(), box.height()));
    glow.setColorAt(0, white(0.25));
    glow.setColorAt(1, white(0));
    // Soft light blends with the colours already painted, so the glow has to follow the fill and
    // the sheen. The normal mode is set again before the shade, which is meant to darken plainly.
    painter.setCompositionMode(QPainter::CompositionMode_SoftLight);
    painter.fillRect(box, glow);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QLinearGradient shade(box.topLeft(), QPointF(box.left(), box.top() + 0.15 * box.height()));
    shade.setColorAt(0, black(0.25));
    shade.setColorAt(1, black(0));
    painter.fillRect(box, shade);
    painter.restore();
    drawLabel(painter, key, box, state == KeyState::indicator ? Qt::white : labelGrey(), layout);
    if (state == KeyState::indicator) {
        QPen ring(Qt::white, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        ring.setMiterLimit(10);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        // The path runs 1 point outside the key and the pen is 2 wide, so the ring covers 0 to 2
        // points beyond the edge and leaves the key's face uncovered.
        painter.drawPath(rounded(box.adjusted(-1, -1, 1, 1), 7));
    }
}

// The pressed look has no shadow and rounder corners, 8 instead of 5. Its dark hairline is inset
// by half its 0.4 width and the white outline is moved out by half its 1.5 width, so the two meet
// at the key's edge; the radii change by the same amounts, to 7.8 and 8.75.
void drawPressedKey(QPainter& painter, const KeyDef& key, const QRectF& box, const eventmonitor::KeyboardLayout* layout) {
    const QPainterPath shape = rounded(box, 8);
    painter.fillPath(shape, pressedFill());
    painter.save();
    painter.setClipPath(shape);
    QLinearGradient shade(box.topLeft(), QPointF(box.left(), box.top() + 0.55 * box.height()));
    shade.setColorAt(0, black(0.10));
    shade.setColorAt(1, black(0));
    painter.fillRect(box, shade);
    painter.restore();
    painter.setPen(QPen(black(0.45), 0.4));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(rounded(box.adjusted(0.2, 0.2, -0.2, -0.2), 7.8));
    painter.setPen(QPen(Qt::white, 1.5));
    painter.drawPath(rounded(box.adjusted(-0.75, -0.75, 0.75, 0.75), 8.75));
    drawLabel(painter, key, box, Qt::black, layout);
}

// The marked key between its indicator and pressed looks at `progress`.
void drawKey(QPainter& painter, const KeyDef& key, double rowY, KeyState state, double progress,
             const eventmonitor::KeyboardLayout* layout) {
    const KeyBox b = keyboard::keyBox(key, rowY);
    const QRectF box(b.x, b.y, b.w, b.h);
    // Unmarked keys ignore `progress`; they change only through the zoom. For the marked key the
    // two looks are cross-faded: at 0.25 the raised one is drawn at 75 percent and the pressed one
    // over it at 25. At 0 or 1 just one is drawn.
    if (state == KeyState::normal) {
        drawRaisedKey(painter, key, box, state, layout);
        return;
    }
    if (progress < 1) {
        painter.save();
        painter.setOpacity(painter.opacity() * (1 - progress));
        drawRaisedKey(painter, key, box, KeyState::indicator, layout);
        painter.restore();
    }
    if (progress > 0) {
        painter.save();
        painter.setOpacity(painter.opacity() * progress);
        drawPressedKey(painter, key, box, layout);
        painter.restore();
    }
}

// Scales about the anchor point, which stays where it is while the rest moves away from or towards
// it. The painter applies the last call to a point first: shift the anchor to the origin, scale,
// shift back. At progress 0 the scale is 1, at 0.5 half of the extra size is reached.
void zoom(QPainter& painter, double progress) {
    const double scale = 1 + (keyboard::pressedScale - 1) * progress;
    painter.translate(keyboard::anchorX, keyboard::anchorY);
    painter.scale(scale, scale);
    painter.translate(-keyboard::anchorX, -keyboard::anchorY);
}

}  // namespace keyboardbackdrop

KeyboardBackdropView::KeyboardBackdropView(QWidget* parent)
    : QWidget(parent),
      press_(std::make_unique<uicomponents::AnimatedValue>(0)),
      driver_(std::make_unique<uicomponents::AnimationDriver>(this)) {
    // Clicks pass through to whatever lies beneath the backdrop.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
}

KeyboardBackdropView::~KeyboardBackdropView() = default;

void KeyboardBackdropView::setDimmed(bool dimmed) {
    if (dimmed == dimmed_) return;
    dimmed_ = dimmed;
    // No stale mark here: dimming is an opacity applied when the cached grid is drawn, not part of
    // its pixels.
    update();
}

void KeyboardBackdropView::setPressed(bool pressed) {
    if (pressed == pressed_) return;
    pressed_ = pressed;
    // The key states drawn into the grid depend on `pressed_`, so it is redrawn even if the
    // progress hasn't moved yet.
    gridStale_ = true;
    const auto now = driver_->now();
    press_->animateTo(pressed ? 1 : 0, keyboardbackdrop::pressCurve(), now);
    // Runs for as long as the value is moving. The lambda reads `press_`, which is declared before
    // `driver_` and therefore outlives it in destruction; keep that order.
    driver_->run([this](auto at) { return press_->isAnimating(at); });
    update();
}

void KeyboardBackdropView::setIndicatorKey(hotkeys::ModifierKey key) {
    if (key == indicatorKey_) return;
    indicatorKey_ = key;
    gridStale_ = true;
    update();
}

void KeyboardBackdropView::setKeyboardLayout(std::shared_ptr<const eventmonitor::KeyboardLayout> layout) {
    // Compared by pointer, so another object with equal content still causes a redraw.
    if (layout == layout_) return;
    layout_ = std::move(layout);
    gridStale_ = true;
    update();
}

double KeyboardBackdropView::pressProgress() const { return press_->value(driver_->now()); }

QImage KeyboardBackdropView::drawGrid(double progress, qreal dpr) const {
    using namespace keyboardbackdrop;
    const QSizeF canvas(keyboard::canvasWidth, keyboard::canvasHeight);
    // Grid: every key, zoomed, then cut by the vignette (a destination-in mask).
    QImage grid((canvas * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    // The image holds device pixels, but with the ratio set the drawing below stays in points.
    grid.setDevicePixelRatio(dpr);
    grid.fill(Qt::transparent);
    {
        QPainter painter(&grid);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.save();
        zoom(painter, progress);
        for (const auto& row : keyboard::keyboardRows())
            for (const auto& key : row.keys)
                drawKey(painter, key, row.y, keyboard::keyState(key, indicatorKey_, pressed_), progress, layout_.get());
        painter.restore();
        // The ellipse is centred on (316, 256.2) with half axes of 298 and 209.
        const QRectF ellipse(316 - 298, 256.2 - 209, 596, 418);
        QRadialGradient vignette(ellipse.center(), 0.5);
        // In object mode the gradient's coordinates run from 0 to 1 over the ellipse's box, so the
        // circle of radius 0.5 stretches to the ellipse. Mask alpha stays at 0.5 up to 73 percent
        // of the way out, about 218 of 298 points sideways, then falls to 0 at the rim.
        vignette.setCoordinateMode(QGradient::ObjectMode);
        vignette.setCenter(0.5, 0.5);
        vignette.setFocalPoint(0.5, 0.5);
        vignette.setColorAt(0, black(0.5));
        vignette.setColorAt(0.73, black(0.5));
        vignette.setColorAt(1, black(0));
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        // The mask is a full canvas image because destination-in changes just the pixels that are
        // painted: drawing the ellipse directly would leave the keys outside it uncut, while the
        // image's transparent pixels erase them. It is drawn after restore(), so the vignette
        // doesn't zoom.
        QImage mask((canvas * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        mask.setDevicePixelRatio(dpr);
        mask.fill(Qt::transparent);
        {
            QPainter m(&mask);
            m.setRenderHint(QPainter::Antialiasing);
            m.setPen(Qt::NoPen);
            m.setBrush(vignette);
            m.drawEllipse(ellipse);
        }
        painter.drawImage(QPointF(0, 0), mask);
    }
    return grid;
}

void KeyboardBackdropView::paintEvent(QPaintEvent*) {
    using namespace keyboardbackdrop;
    const double progress = pressProgress();
    const qreal dpr = devicePixelRatioF();
    const QSizeF canvas(keyboard::canvasWidth, keyboard::canvasHeight);
    // The window repaints the backdrop with everything behind it (the glow
    // moves all the time): the grid is drawn again only when it changes.
    if (grid_.isNull() || gridStale_ || progress != gridProgress_ || dpr != grid_.devicePixelRatio()) {
        grid_ = drawGrid(progress, dpr);
        gridProgress_ = progress;
        gridStale_ = false;
    }

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Centres the canvas; in a smaller widget the offset is negative and both sides are cropped
    // equally.
    painter.translate((width() - canvas.width()) / 2, (height() - canvas.height()) / 2);
    // Applies to the grid and the marked key alike. Dimmed, the grid's middle ends at 0.5 x 0.5 =
    // 0.25 and the marked key at 0.5, so the key still stands out.
    painter.setOpacity(dimmed_ ? 0.5 : 1.0);
    painter.drawImage(QPointF(0, 0), grid_);
    // The marked key again at full strength, with the same zoom.
    if (const auto marked = keyboard::indicatedKey(indicatorKey_)) {
        zoom(painter, progress);
        drawKey(painter, *marked->key, marked->rowY, keyboard::keyState(*marked->key, indicatorKey_, pressed_), progress,
                layout_.get());
    }
}

}  // namespace lumora::onboarding
