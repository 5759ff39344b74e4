/*
 * Draws two decorative doodles from images, each frame computed from two clocks. The pose or bob
 * comes from the wall clock through the time source, while the coming and going comes from the
 * frame ticker's time. The ticker callback moves nothing itself: it asks for a repaint, and the
 * paint handlers sample both clocks again. Changes of visibility, parent, animation or presence
 * all pass through refreshTicking, which decides whether a subscription is held, so a new cause of
 * motion has to call it too.
 */
#include "DiaryViews/widgets/DiaryDoodles.h"

#include <QEvent>
#include <QPainter>

#include "DiaryViews/DiaryViewValues.h"
#include "UI/Kit/LoaderArcs.h"
#include "UI/widgets/ImageAssets.h"
#include "UIComponents/widgets/AccessibilityHidden.h"
#include "UIComponents/widgets/Environment.h"

namespace lumora::ui {

namespace uic = uicomponents;

namespace diary_doodles {

const QString kLightning = QStringLiteral("diary/lightning");
const QString kArrow = QStringLiteral("diary/arrow");

uic::Instant tickerNow() { return uic::FrameTicker::shared().now(); }

}  // namespace diary_doodles

// Presence starts at full, so a new doodle appears without a fade. No subscription is taken here;
// the first one waits for showEvent.
DiaryDoodle::DiaryDoodle(bool animating, std::chrono::nanoseconds minInterval, QWidget* parent)
    : QWidget(parent), animating_(animating), minInterval_(minInterval),
      timeSource_([] { return std::chrono::system_clock::now(); }) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    uic::setAccessibilityHidden(this);
}

DiaryDoodle::~DiaryDoodle() {
    // The ticker's callback captures this object, so the subscription must end before the object
    // does.
    if (token_) uic::FrameTicker::shared().unsubscribe(*token_);
}

void DiaryDoodle::setAnimating(bool animating) {
    if (animating == animating_) return;
    animating_ = animating;
    refreshTicking();
    update();
}

bool DiaryDoodle::isMoving() const { return animating_ && !uic::environmentValue<uic::ReduceMotionKey>(this); }

double DiaryDoodle::secondsSinceReferenceDate() const { return ui::secondsSinceReferenceDate(timeSource_()); }

// Compares with the target, not the current value, so a reversal halfway through a fade is
// accepted while a repeat of the same request is refused. The start is kept because isMoving must
// also cover the wait before it.
bool DoodlePresence::set(bool present, const uic::Curve& curve, uic::Instant start) {
    if (isPresent() == present) return false;
    leaving_ = !present;
    value_.animateTo(present ? 1 : 0, curve, start);
    start_ = start;
    return true;
}

// A move still waiting for its start counts as moving; otherwise the ticker callback would take it
// for a finished fade and, on the way out, hide the doodle early.
bool DoodlePresence::isMoving(uic::Instant now) const { return now < start_ || value_.isAnimating(now); }

double DoodlePresence::opacity(uic::Instant now) const { return std::clamp(value_.value(now), 0.0, 1.0); }

// Both ranges meet at 1 when fully present. At a presence of 0.5 the scale is 0.94 coming in and
// 0.98 going. The value is not clamped as the opacity is, so a curve that overshoots to 1.1 on the
// way in gives 1.012.
double DoodlePresence::scale(uic::Instant now, bool reduceMotion) const {
    if (reduceMotion) return 1;
    const double presence = value_.value(now);
    return leaving_ ? 0.96 + 0.04 * presence : 0.88 + 0.12 * presence;
}

// Multiplies into the painter's opacity and transform and restores neither, so the caller draws
// afterwards and saves the painter first if it needs the old state. The anchor stays put: at scale
// 0.94 a point 10 to its right lands 9.4 to its right.
void DoodlePresence::apply(QPainter& painter, QPointF anchor, uic::Instant now, bool reduceMotion) const {
    painter.setOpacity(painter.opacity() * opacity(now));
    const double factor = scale(now, reduceMotion);
    painter.translate(anchor);
    painter.scale(factor, factor);
    painter.translate(-anchor);
}

void DiaryDoodle::setPresent(bool present, const uic::Curve& curve) {
    if (!presence_.set(present, curve, diary_doodles::tickerNow())) return;
    // Shown before the ticking is decided, because refreshTicking refuses a hidden widget. A
    // leaving doodle stays visible until the ticker callback hides it.
    if (present) show();
    refreshTicking();
}

double DiaryDoodle::opacity() const { return presence_.opacity(diary_doodles::tickerNow()); }

double DiaryDoodle::scale() const {
    return presence_.scale(diary_doodles::tickerNow(), uic::environmentValue<uic::ReduceMotionKey>(this));
}

void DiaryDoodle::applyPresence(QPainter& painter, QPointF anchor) const {
    presence_.apply(painter, anchor, diary_doodles::tickerNow(), uic::environmentValue<uic::ReduceMotionKey>(this));
}

void DiaryDoodle::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshTicking();
}

void DiaryDoodle::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    refreshTicking();
}

void DiaryDoodle::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The reduce-motion value is looked up through this widget, so a move to another parent can
    // change the answer.
    if (event->type() == QEvent::ParentChange) refreshTicking();
}

// Can be called at any time: when the subscription already matches what is wanted it changes
// nothing, and that includes its interval.
void DiaryDoodle::refreshTicking() {
    const bool fading = presence_.isMoving(diary_doodles::tickerNow());
    const bool wanted = isVisible() && (isMoving() || fading);
    if (wanted == token_.has_value()) return;
    if (!wanted) {
        uic::FrameTicker::shared().unsubscribe(*token_);
        token_.reset();
        return;
    }
    // Twelve a second for the poses; every frame while fading.
    const auto interval = fading ? std::chrono::nanoseconds(uic::FrameTicker::frameInterval) : minInterval_;
    token_ = uic::FrameTicker::shared().subscribe(interval, [this](uic::Instant now) {
        update();
        if (presence_.isMoving(now)) return;
        // The fade is over: back to the pose rate, or stop.
        if (token_) {
            // The token is cleared before refreshTicking runs again, since that call returns early
            // while one is held and could not choose the new interval.
            uic::FrameTicker::shared().unsubscribe(*token_);
            token_.reset();
        }
        if (!presence_.isPresent()) {
            hide();
            return;
        }
        refreshTicking();
    });
}

DiaryLightningDoodle::DiaryLightningDoodle(bool animating, QWidget* parent)
    : DiaryDoodle(animating, std::chrono::nanoseconds(1'000'000'000 / 12), parent) {}

int DiaryLightningDoodle::pose() const { return diaryLightningPoseIndex(secondsSinceReferenceDate(), isMoving()); }

// Artwork of 500 by 200 gives a height of 100; in a widget 250 by 120 the drawing then starts at y
// 10. A missing image has an empty size and gives height 0 instead of a division by zero.
QRectF DiaryLightningDoodle::drawingRect() const {
    const QSizeF natural = imageAssetSize(diary_doodles::kLightning);
    const double height = natural.isEmpty() ? 0 : kWidth * natural.height() / natural.width();
    const QPointF centre = QRectF(rect()).center();
    return {centre.x() - kWidth / 2, centre.y() - height / 2, kWidth, height};
}

QSize DiaryLightningDoodle::sizeHint() const {
    const QSizeF natural = imageAssetSize(diary_doodles::kLightning);
    return {static_cast<int>(kWidth), natural.isEmpty() ? 0 : qRound(kWidth * natural.height() / natural.width())};
}

void DiaryLightningDoodle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF drawing = drawingRect();
    applyPresence(painter, drawing.center());
    const DiaryLightningPose& place = diaryLightningPoses()[static_cast<std::size_t>(pose())];
    // Painter transforms apply to the drawing in reverse order: it is turned about its own centre,
    // then shifted by the pose, then scaled by the presence, which therefore shrinks the shift as
    // well.
    painter.translate(drawing.center() + QPointF(place.x, place.y));
    painter.rotate(place.rotation);
    painter.translate(-drawing.center());
    drawImageAssetIfPresent(painter, diary_doodles::kLightning, drawing);
}

DiaryArrowDoodle::DiaryArrowDoodle(bool animating, QWidget* parent)
    : DiaryDoodle(animating, uic::FrameTicker::frameInterval, parent) {}

// Taken from absolute time, not from the moment of showing, so arrows on the same clock bob in
// step.
double DiaryArrowDoodle::offset() const {
    if (!isMoving()) return 0;
    return diaryArrowBobTrack().repeatingValue(secondsSinceReferenceDate());
}

QSize DiaryArrowDoodle::sizeHint() const { return artworkSize().toSize(); }

QSizeF DiaryArrowDoodle::artworkSize() { return imageAssetSize(diary_doodles::kArrow); }

void DiaryArrowDoodle::paintArrow(QPainter& painter, QPointF centre) {
    const QSizeF natural = artworkSize();
    drawImageAssetIfPresent(painter, diary_doodles::kArrow,
                            QRectF(centre - QPointF(natural.width() / 2, natural.height() / 2), natural));
}

void DiaryArrowDoodle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    applyPresence(painter, centre);
    paintArrow(painter, centre + QPointF(0, offset()));
}

}  // namespace lumora::ui
