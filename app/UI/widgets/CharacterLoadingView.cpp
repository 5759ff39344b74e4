/*
 * Paints a progress arc round an avatar and asks for frames just while the arc moves. State flows
 * downwards: the overlay turns its providers into an address and a phase, the view centres the
 * ring over an optional glow, and the ring turns the phase into an arc. The arc's end is an
 * animated value on the ticker's clock or a substitute, while its start is computed from the wall
 * clock at paint time. Changes of phase, visibility or clock go through updateTicking(), which
 * holds or drops one ticker subscription; each tick calls it again, so the subscription ends
 * itself.
 */
#include "UI/widgets/CharacterLoadingView.h"

#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "UI/Kit/LoaderArcs.h"
#include "UI/Palette.h"
#include "UI/Strings.h"
#include "UI/widgets/CharacterAvatar.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/GlowBackgrounds.h"
#include "UIComponents/widgets/AccessibilityHidden.h"

namespace lumora::ui {

namespace uic = uicomponents;
using RingMetrics = CharacterLoadingRingMetrics;

namespace character_loading_view {

// Room round the 181 px square for the half of the stroke that lies outside it.
constexpr int kOverhang = 3;

// Scales the alpha the colour already has: 0.5 times a factor of 0.5 gives 0.25.
QColor withOpacityTimes(QColor color, qreal factor) {
    color.setAlphaF(float(color.alphaF() * factor));
    return color;
}

}  // namespace character_loading_view

// ---- Ring ------------------------------------------------------------------------------

CharacterLoadingProgressRing::CharacterLoadingProgressRing(std::optional<std::string> avatarURL, CharacterLoadingRingPhase phase,
                                                           QWidget* parent)
    : QWidget(parent), phase_(phase), avatar_(new CharacterAvatar(std::move(avatarURL), this)), end_(ringEnd(phase)) {
    // 181 plus 3 on each side makes 187. The 146 px avatar then sits at (187 - 146) / 2 = 20, the
    // half pixel dropped by integer division.
    const int side = int(RingMetrics::ringSide) + 2 * character_loading_view::kOverhang;
    setFixedSize(side, side);
    avatar_->setFixedSize(int(RingMetrics::avatarSide), int(RingMetrics::avatarSide));
    avatar_->move((side - int(RingMetrics::avatarSide)) / 2, (side - int(RingMetrics::avatarSide)) / 2);
    // The ring's own accessible name speaks for both widgets.
    uic::setAccessibilityHidden(avatar_);
    setAccessibleName(QString::fromStdString(Strings::characterLoadLoading().resolved()));
}

CharacterLoadingProgressRing::~CharacterLoadingProgressRing() {
    // The ticker's callback captures `this`, so the subscription must not outlive the ring.
    if (token_) uic::FrameTicker::shared().unsubscribe(*token_);
}

void CharacterLoadingProgressRing::setAvatarURL(std::optional<std::string> url) { avatar_->setURL(std::move(url)); }

// Starting the end's animation and reading it both use this clock; values from two different
// clocks would make the end jump.
uic::Instant CharacterLoadingProgressRing::now() const {
    return clock_ ? clock_->now() : uic::FrameTicker::shared().now();
}

void CharacterLoadingProgressRing::setPhase(CharacterLoadingRingPhase phase) {
    // Repeated refreshes with the same phase must not restart a running animation.
    if (phase == phase_) return;
    phase_ = phase;
    const double target = ringEnd(phase_);
    // The new phase picks the movement, whatever the previous one was.
    switch (ringEndAnimation(phase_)) {
        case RingEndAnimation::spring:
            end_.animateTo(target, uic::Curve::spring(RingMetrics::springResponse, RingMetrics::springDamping), now());
            break;
        case RingEndAnimation::easeOut:
            end_.animateTo(target, uic::Curve::easeOut(RingMetrics::completingSeconds), now());
            break;
        case RingEndAnimation::none: end_.setImmediately(target); break;
    }
    // Comes after the animation is set up, because it asks whether the end is animating. The
    // update() below covers a jump, which may bring no tick at all.
    updateTicking();
    update();
}

double CharacterLoadingProgressRing::shownEnd() const { return end_.value(now()); }

// Computed from the time rather than added up per frame, so dropped frames do not slow the turn.
double CharacterLoadingProgressRing::shownAngle() const {
    const auto wall = wallClock_ ? wallClock_() : std::chrono::system_clock::now();
    return ringAngleDegrees(phase_, secondsSinceReferenceDate(wall));
}

void CharacterLoadingProgressRing::setWallClock(std::function<std::chrono::system_clock::time_point()> now) {
    wallClock_ = std::move(now);
    update();
}

void CharacterLoadingProgressRing::setAnimationClock(std::shared_ptr<concurrencykit::Clock> clock) {
    clock_ = std::move(clock);
    // On another clock a running animation may already be over, or a finished one may be running
    // again.
    updateTicking();
}

void CharacterLoadingProgressRing::updateTicking() {
    const bool wanted = isVisible() && (phase_.spins() || end_.isAnimating(now()));
    // Already in the wanted state: keeps the existing subscription and never takes a second one.
    if (wanted == token_.has_value()) return;
    auto& ticker = uic::FrameTicker::shared();
    if (!wanted) {
        ticker.unsubscribe(*token_);
        token_.reset();
        return;
    }
    // A frame of the screen the ring is on.
    const double hz = screen() != nullptr && screen()->refreshRate() > 1 ? screen()->refreshRate() : 60.0;
    // 60 Hz gives about 16.7 ms; a faster screen shortens this, but not below the ticker's own
    // frame interval.
    const auto interval = std::max(uic::FrameTicker::frameInterval,
                                   std::chrono::duration_cast<uic::FrameTicker::Duration>(std::chrono::duration<double>(1.0 / hz)));
    token_ = ticker.subscribe(interval, [this](uic::Instant) {
        // Repaints first, so the final position is drawn even when the next call drops the
        // subscription. That call may unsubscribe from inside the ticker's callback.
        update();
        updateTicking();
    });
}

void CharacterLoadingProgressRing::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateTicking();
}

void CharacterLoadingProgressRing::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // When the widget is hidden, isVisible() is already false by this event, so the subscription
    // is dropped.
    updateTicking();
}

void CharacterLoadingProgressRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double inset = character_loading_view::kOverhang;
    const QRectF circle(inset, inset, RingMetrics::ringSide, RingMetrics::ringSide);
    QPen track(character_loading_view::withOpacityTimes(qColor(Color::Fill::strong), RingMetrics::trackOpacity), RingMetrics::lineWidth,
               Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    track.setMiterLimit(10);
    painter.setPen(track);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle);

    const double end = shownEnd();
    // With round caps, an arc of no length would still leave a dot.
    if (end <= 0) return;
    QPen arc(qColor(Color::Label::primary), RingMetrics::lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    arc.setMiterLimit(10);
    painter.setPen(arc);
    // Qt counts angles anticlockwise in sixteenths of a degree; the ring turns clockwise.
    const int start = int(std::lround(-shownAngle() * 16));
    // A quarter is -0.25 * 360 * 16 = -1440. The cap at 1 keeps a spring that overshoots from
    // drawing past the full circle.
    const int span = int(std::lround(-std::min(end, 1.0) * 360 * 16));
    painter.drawArc(circle, start, span);
}

// ---- View ------------------------------------------------------------------------------

CharacterLoadingView::CharacterLoadingView(std::optional<std::string> avatarURL, CharacterLoadingRingPhase phase,
                                           bool showsBackground, QWidget* parent)
    : QWidget(parent), ring_(new CharacterLoadingProgressRing(std::move(avatarURL), phase, this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setShowsBackground(showsBackground);
}

void CharacterLoadingView::setAvatarURL(std::optional<std::string> url) { ring_->setAvatarURL(std::move(url)); }

void CharacterLoadingView::setPhase(CharacterLoadingRingPhase phase) { ring_->setPhase(phase); }

void CharacterLoadingView::setShowsBackground(bool showsBackground) {
    // Already as asked; this also prevents a second background being stacked on the first.
    if (showsBackground == (background_ != nullptr)) return;
    if (showsBackground) {
        background_ = new AnimatedGlowBackground(false, this);
        background_->setGeometry(rect());
        // The ring was created earlier and would lie underneath without lower(). The show() is
        // needed because a child added to a visible parent starts hidden.
        background_->lower();
        background_->show();
    } else {
        delete background_;
        background_ = nullptr;
    }
}

void CharacterLoadingView::resizeEvent(QResizeEvent*) {
    if (background_ != nullptr) background_->setGeometry(rect());
    // The ring keeps its fixed size, so in a smaller view the offset goes negative and both sides
    // are cut about equally.
    ring_->move((width() - ring_->width()) / 2, (height() - ring_->height()) / 2);
}

// ---- Overlay ---------------------------------------------------------------------------

CharacterLoadingOverlay::CharacterLoadingOverlay(std::function<sdk::CharacterLoadPhase()> loadPhase, core::CharacterArt characterArt,
                                                 std::function<bool()> isPendingCharacter, bool showsBackground,
                                                 std::function<std::optional<double>()> modelsFraction, QWidget* parent)
    : QWidget(parent),
      loadPhase_(std::move(loadPhase)),
      characterArt_(std::move(characterArt)),
      isPendingCharacter_(std::move(isPendingCharacter)),
      showsBackground_(showsBackground),
      modelsFraction_(std::move(modelsFraction)),
      view_(nullptr) {
    // Created in the body because derivedPhase() reads the members initialised above. Art without
    // media gives no address, which leaves the avatar on its placeholder.
    view_ = new CharacterLoadingView(characterArt_.media ? characterArt_.media->avatar : std::nullopt, derivedPhase(),
                                     showsBackground_, this);
}

CharacterLoadingRingPhase CharacterLoadingOverlay::derivedPhase() const {
    // Put together from the members on each call; no derived phase is stored in the overlay.
    return characterLoadingRingPhase({loadPhase_, characterArt_.assetId, isPendingCharacter_, showsBackground_, modelsFraction_});
}

void CharacterLoadingOverlay::refresh() {
    // Both setters return early on an unchanged value, so frequent refreshes neither reload the
    // picture nor restart the arc.
    view_->setAvatarURL(characterArt_.media ? characterArt_.media->avatar : std::nullopt);
    view_->setPhase(derivedPhase());
}

void CharacterLoadingOverlay::setCharacterArt(core::CharacterArt art) {
    characterArt_ = std::move(art);
    refresh();
}

void CharacterLoadingOverlay::resizeEvent(QResizeEvent*) { view_->setGeometry(rect()); }

}  // namespace lumora::ui
