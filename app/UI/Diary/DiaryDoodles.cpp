/*
 * Draws two small decorative widgets that move on a timer and fade in and out. The base class owns
 * the fade and one ticker subscription, and the subclasses add a posed lightning image and a
 * bobbing arrow. Poses and bob follow timeSource_, while fades follow the frame ticker's clock. A
 * change of visibility, parent, animation or presence goes through refreshTicking, which starts or
 * drops the subscription; its ticks ask for repaints, and painting reads the current values.
 */
#include "UI/Diary/DiaryDoodles.h"

#include <QEvent>
#include <QPainter>

#include "UI/Diary/DiaryViewValues.h"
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

DiaryDoodle::DiaryDoodle(bool animating, std::chrono::nanoseconds minInterval, QWidget* parent)
    : QWidget(parent), animating_(animating), minInterval_(minInterval),
      timeSource_([] { return std::chrono::system_clock::now(); }) {
    // Clicks and hovers pass through to whatever lies beneath the doodle.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    uic::setAccessibilityHidden(this);
}

DiaryDoodle::~DiaryDoodle() {
    // The subscribed callback captures this, so it must not outlive the widget.
    if (token_) uic::FrameTicker::shared().unsubscribe(*token_);
}

void DiaryDoodle::setAnimating(bool animating) {
    if (animating == animating_) return;
    animating_ = animating;
    refreshTicking();
    // Repaints even when ticking has just stopped; otherwise the last moving pose would stay on
    // screen instead of the resting one.
    update();
}

bool DiaryDoodle::isMoving() const { return animating_ && !uic::environmentValue<uic::ReduceMotionKey>(this); }

double DiaryDoodle::secondsSinceReferenceDate() const { return ui::secondsSinceReferenceDate(timeSource_()); }

void DiaryDoodle::setPresent(bool present, const uic::Curve& curve) {
    const double target = present ? 1 : 0;
    // Asking again for the current target does not restart a fade that is under way.
    if (presence_.target() == target) return;
    leaving_ = !present;
    // Showing comes before refreshTicking, which subscribes only for a visible widget. Leaving
    // does not hide here: the tick that finds the fade finished does that.
    if (present) show();
    presence_.animateTo(target, curve, diary_doodles::tickerNow());
    refreshTicking();
}

double DiaryDoodle::opacity() const { return std::clamp(presence_.value(diary_doodles::tickerNow()), 0.0, 1.0); }

double DiaryDoodle::scale() const {
    if (uic::environmentValue<uic::ReduceMotionKey>(this)) return 1;
    const double presence = presence_.value(diary_doodles::tickerNow());
    // Entering grows from 0.88 and leaving shrinks to 0.96, both meeting at 1 when fully present.
    // At presence 0.5 that is 0.94 on the way in and 0.98 on the way out.
    return leaving_ ? 0.96 + 0.04 * presence : 0.88 + 0.12 * presence;
}

void DiaryDoodle::applyPresence(QPainter& painter, QPointF anchor) const {
    painter.setOpacity(painter.opacity() * opacity());
    const double factor = scale();
    // Moving to the anchor, scaling and moving back keeps the anchor fixed while the drawing grows
    // or shrinks around it.
    painter.translate(anchor);
    painter.scale(factor, factor);
    painter.translate(-anchor);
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
    if (event->type() == QEvent::ParentChange) refreshTicking();
}

void DiaryDoodle::refreshTicking() {
    const bool fading = presence_.isAnimating(diary_doodles::tickerNow());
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
        if (presence_.isAnimating(now)) return;
        // The fade is over: back to the pose rate, or stop.
        if (token_) {
            uic::FrameTicker::shared().unsubscribe(*token_);
            // With the token cleared, refreshTicking below subscribes afresh and picks its
            // interval again; with a token still held it would return early and keep the old rate.
            token_.reset();
        }
        if (presence_.target() == 0) {
            hide();
            return;
        }
        refreshTicking();
    });
}

// The integer division gives 83,333,333 ns between ticks.
DiaryLightningDoodle::DiaryLightningDoodle(bool animating, QWidget* parent)
    : DiaryDoodle(animating, std::chrono::nanoseconds(1'000'000'000 / 12), parent) {}

int DiaryLightningDoodle::pose() const { return diaryLightningPoseIndex(secondsSinceReferenceDate(), isMoving()); }

QRectF DiaryLightningDoodle::drawingRect() const {
    const QSizeF natural = imageAssetSize(diary_doodles::kLightning);
    // The width is fixed and the height keeps the image's proportions: a 20 × 30 image is drawn
    // 1.5 × kWidth high. An empty size gives height 0, which also avoids dividing by zero.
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
    // The pose shifts the image and turns it about its own centre. This runs after applyPresence,
    // so the shift shrinks along with the image during a fade.
    painter.translate(drawing.center() + QPointF(place.x, place.y));
    painter.rotate(place.rotation);
    painter.translate(-drawing.center());
    drawImageAssetIfPresent(painter, diary_doodles::kLightning, drawing);
}

DiaryArrowDoodle::DiaryArrowDoodle(bool animating, QWidget* parent)
    : DiaryDoodle(animating, uic::FrameTicker::frameInterval, parent) {}

double DiaryArrowDoodle::offset() const {
    if (!isMoving()) return 0;
    return diaryArrowBobTrack().repeatingValue(secondsSinceReferenceDate());
}

QSize DiaryArrowDoodle::sizeHint() const { return imageAssetSize(diary_doodles::kArrow).toSize(); }

void DiaryArrowDoodle::paintArrow(QPainter& painter, QPointF centre) {
    const QSizeF natural = imageAssetSize(diary_doodles::kArrow);
    drawImageAssetIfPresent(painter, diary_doodles::kArrow,
                            QRectF(centre - QPointF(natural.width() / 2, natural.height() / 2), natural));
}

void DiaryArrowDoodle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    applyPresence(painter, centre);
    // The scaling is anchored at the widget's centre, not at the bobbing arrow, so the bob does
    // not move the point the fade scales around.
    paintArrow(painter, centre + QPointF(0, offset()));
}

}  // namespace lumora::ui
