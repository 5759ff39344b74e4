/*
 * Draws a media button's symbol and keeps its colour, motion and enabled state in step with a
 * MediaToggleModel. The button feeds each accepted state to the model, then to ErrorShake, and
 * apply copies the model's answers to the symbol and the chrome. ErrorShake calls back into the
 * button, which turns its token and flash flag into a wiggle and a colour fade. The symbol view
 * stores start times instead of current positions, so opacity and angle are worked out from the
 * driver's clock whenever it paints.
 */
#include "UI/widgets/MediaToggle.h"

#include <QPainter>
#include <QResizeEvent>
#include <QtMath>

#include <chrono>

#include "Core/Media/HapticEngine.h"
#include "UI/widgets/KitModifiers.h"
#include "UIComponents/SymbolEffects.h"
#include "UIComponents/widgets/ColorMultiplyEffect.h"
#include "UIComponents/widgets/Environment.h"
#include "UIComponents/widgets/SymbolSet.h"

namespace lumora::ui {

namespace uic = uicomponents;

namespace media_toggle {
double secondsBetween(uic::Instant from, uic::Instant to) { return std::chrono::duration<double>(to - from).count(); }
}  // namespace media_toggle

MediaSymbolView::MediaSymbolView(MediaToggleIcon icon, qreal iconSize, QWidget* parent)
    : QWidget(parent), icon_(std::move(icon)), iconSize_(iconSize), effect_(new uic::ColorMultiplyEffect(this)) {
    // The view covers the whole button, so it must let the mouse through for clicks to reach the
    // button.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGraphicsEffect(effect_);
}

MediaSymbolView::~MediaSymbolView() = default;

void MediaSymbolView::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
}

void MediaSymbolView::setPulsing(bool pulsing) {
    // Repeating the current setting leaves the start time alone, so a running pulse does not jump
    // back to its beginning.
    if (pulsing == isPulsing()) return;
    if (pulsing) {
        pulseStart_ = driver_.now();
    } else {
        pulseStart_.reset();
    }
    animate();
}

void MediaSymbolView::wiggle() {
    // Overwriting the start time restarts a wiggle that is already under way.
    wiggleStart_ = driver_.now();
    animate();
}

bool MediaSymbolView::isWiggling() const {
    // The start time is not cleared when the wiggle ends; elapsed time alone decides whether it is
    // still running.
    return wiggleStart_ && media_toggle::secondsBetween(*wiggleStart_, driver_.now()) < uic::kSymbolWiggleSeconds;
}

void MediaSymbolView::setFlashing(bool flashing, const QColor& flashColor) {
    effect_->setColor(flashColor);
    // The fade goes through the driver's clock, the same one that paints and ticks read, so all
    // motions share one timeline.
    flash_.animateTo(flashing ? 1 : 0, uic::Curve::easeInOut(kErrorFlashFadeSeconds), driver_.now());
    animate();
}

qreal MediaSymbolView::flashStrength() const { return flash_.value(driver_.now()); }

double MediaSymbolView::opacityNow() const {
    return pulseStart_ ? uic::symbolPulseOpacity(media_toggle::secondsBetween(*pulseStart_, driver_.now())) : 1.0;
}

double MediaSymbolView::angleNow() const {
    return wiggleStart_ ? uic::symbolWiggleAngle(media_toggle::secondsBetween(*wiggleStart_, driver_.now())) : 0.0;
}

void MediaSymbolView::animate() {
    // The strength is set at once so the effect is right before the first tick. The callback then
    // updates it per frame and returns true while a pulse, wiggle or flash is in progress; one
    // shared loop serves all three.
    effect_->setStrength(flashStrength());
    update();
    driver_.run([this](uic::FrameTicker::Instant now) {
        effect_->setStrength(flash_.value(now));
        return isPulsing() || isWiggling() || flash_.isAnimating(now);
    });
}

void MediaSymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(opacityNow());
    const QPointF centre = QRectF(rect()).center();
    // With the origin at the centre, the rotation turns the symbol about its middle, and the
    // square runs from minus half to plus half the icon size.
    painter.translate(centre);
    painter.rotate(angleNow());
    const QRectF square(-iconSize_ / 2, -iconSize_ / 2, iconSize_, iconSize_);
    if (icon_.image.isNull()) {
        uic::drawSymbol(painter, icon_.systemName, square, color_);
        return;
    }
    // The image's alpha in the colour, fitted into the square.
    QSizeF fitted = QSizeF(icon_.image.size()).scaled(square.size(), Qt::KeepAspectRatio);
    const qreal scale = devicePixelRatioF();
    // The buffer is sized in device pixels to stay sharp. A 200 by 100 image in a 24 point square
    // fits as 24 by 12, and at a pixel ratio of 2 needs 48 by 24 pixels.
    QImage tinted(QSize(qCeil(fitted.width() * scale), qCeil(fitted.height() * scale)), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the buffer is drawn onto the widget.
        QPainter tint(&tinted);
        tint.setRenderHint(QPainter::SmoothPixmapTransform);
        tint.drawImage(QRectF(QPointF(), QSizeF(tinted.size())), icon_.image);
        // SourceIn keeps the alpha already in the buffer and replaces the colour, so the image
        // must be drawn before the fill.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(tinted.rect(), color_);
    }
    painter.drawImage(QRectF(QPointF(-fitted.width() / 2, -fitted.height() / 2), fitted), tinted);
}

MediaToggleButton::MediaToggleButton(MediaToggleIcon icon, MediaButtonState state, Colors colors, qreal size, qreal iconSize,
                                     std::function<void()> action, QWidget* parent, ErrorShake::Options shakeOptions)
    : BlurButton(parent),
      model_(state),
      colors_(std::move(colors)),
      size_(size),
      action_(std::move(action)),
      symbol_(new MediaSymbolView(std::move(icon), iconSize, this)) {
    // sizeHint reads size_, which the initialiser list has already set.
    setFixedSize(sizeHint());
    symbol_->setGeometry(rect());
    setFocusPolicy(Qt::NoFocus);
    // A button made in a failure shows it but does not shake until the message changes.
    shake_ = std::make_unique<ErrorShake>(
        model_.state().failureMessage(),
        [this] {
            // Covers a call that arrives while ErrorShake is still being constructed and shake_ is
            // not yet assigned.
            if (shake_ == nullptr) return;
            // The token tells a new shake from a mere flash change: an unchanged token updates the
            // flash below without another wiggle.
            if (shake_->shakeToken() != seenToken_) {
                seenToken_ = shake_->shakeToken();
                symbol_->wiggle();
            }
            symbol_->setFlashing(shake_->isFlashing(), colors_.error);
        },
        std::move(shakeOptions));
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The member is read at the time of the click, so setAction affects later presses, and an
        // empty action does nothing.
        if (action_) action_();
    });
    apply();
}

MediaToggleButton::~MediaToggleButton() = default;

QSize MediaToggleButton::sizeHint() const { return QSize(qCeil(size_), qCeil(size_)); }

void MediaToggleButton::resizeEvent(QResizeEvent* event) {
    BlurButton::resizeEvent(event);
    symbol_->setGeometry(rect());
}

void MediaToggleButton::setState(MediaButtonState state) {
    // A state the model does not take as a change stops here, with no feedback, shake or repaint.
    if (!model_.setState(std::move(state))) return;
    uic::environmentValue<FeedbackPlayerKey>(this).play(core::SensoryFeedback::selection());
    // ErrorShake is given the new message before apply recolours the symbol; both read the state
    // the model has just stored.
    shake_->update(model_.state().failureMessage());
    apply();
}

QColor MediaToggleButton::symbolColor() const {
    switch (model_.symbolColor()) {
    case MediaSymbolColor::active: return colors_.active;
    case MediaSymbolColor::error: return colors_.error;
    case MediaSymbolColor::inactive: break;
    }
    // Inactive falls through to this return, which also gives the function a result for any value
    // outside the cases.
    return colors_.inactive;
}

void MediaToggleButton::apply() {
    symbol_->setColor(symbolColor());
    symbol_->setPulsing(model_.pulses());
    setTint(model_.isTinted() ? std::optional<QColor>(Qt::white) : std::nullopt);
    setEnabled(model_.isEnabled());
}

}  // namespace lumora::ui
