/*
 * Moves a row of full-width pages by a single number, the position in page units: at 2.25, page 2
 * is in place with a quarter of page 3 in view. Drags, wheel scrolls and animations go through
 * setPosition, which lays the pages out and reports the value. The end of a drag or scroll runs
 * settle and animateTo, whose last tick calls rest, and rest tells the subclass which page is in
 * place. The subclass builds the pages in makePage, so it must hold its page values before it
 * calls resetPages.
 */
#include "DiaryViews/widgets/DiaryContentPager.h"

#include <algorithm>
#include <cmath>

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include "DiaryViews/DiaryPaging.h"

namespace lumora::ui {
namespace diary_content_pager {

// How far a press must travel before it becomes a drag.
constexpr double kDragThreshold = 6;
// A wheel scroll without phases ends after this pause.
constexpr int kWheelPauseMs = 150;

uicomponents::Curve curveOf(const core::Animation& animation) {
    const double seconds = std::chrono::duration<double>(animation.duration).count();
    switch (animation.curve) {
        case core::Animation::Curve::linear: return uicomponents::Curve::linear(seconds);
        case core::Animation::Curve::easeIn: return uicomponents::Curve::easeIn(seconds);
        case core::Animation::Curve::easeOut: return uicomponents::Curve::easeOut(seconds);
        case core::Animation::Curve::easeInOut: break;
    }
    return uicomponents::Curve::easeInOut(seconds);
}

}  // namespace diary_content_pager

namespace pager = diary_content_pager;

DiaryPagerSurface::DiaryPagerSurface(std::optional<Anchor> anchor, std::function<void(double)> onPosition,
                                     QWidget* parent)
    : QWidget(parent), anchor_(anchor), onPosition_(std::move(onPosition)) {
    wheelEnd_.setSingleShot(true);
    wheelEnd_.setInterval(pager::kWheelPauseMs);
    // Takes the place of a ScrollEnd for pixel scrolls without phases: each such event restarts
    // the timer, and the timeout settles with the last measured speed.
    QObject::connect(&wheelEnd_, &QTimer::timeout, this, [this] { settle(wheelVelocity_); });
    // Drags start over any page's content, so the pager watches the input of its descendants.
    qApp->installEventFilter(this);
}

DiaryPagerSurface::~DiaryPagerSurface() {
    qApp->removeEventFilter(this);
    // The tick closure holds a bare this, so its subscription must end before the object does.
    stopAnimation();
}

QWidget* DiaryPagerSurface::builtPage(std::size_t index) const {
    const auto found = built_.find(index);
    return found == built_.end() ? nullptr : found->second;
}

// Sets position_ directly, so replacing the pages does not call onPosition_. Without keep, a
// position that still lies within the new count stays; the anchor decides only for the first pages
// or when the position is past the end. Position 7 with 5 new pages becomes 4 with a trailing
// anchor, otherwise 0.
void DiaryPagerSurface::resetPages(std::size_t count, std::optional<std::size_t> keep) {
    stopAnimation();
    // Later, as when pages leave the window: a page may be running the very
    // change (a store notification, a click) that replaced the pages.
    for (auto& [index, page] : built_) {
        page->hide();
        page->deleteLater();
    }
    built_.clear();
    count_ = count;
    resting_.reset();
    if (count_ == 0) {
        position_ = 0;
        positioned_ = false;
        return;
    }
    if (keep) {
        position_ = static_cast<double>(*keep);
    } else if (!positioned_ || position_ > static_cast<double>(count_ - 1)) {
        position_ = anchor_ == Anchor::trailing ? static_cast<double>(count_ - 1) : 0.0;
    }
    positioned_ = true;
    layoutPages();
    // Where the pages open is not a scroll: the selection is not written for it.
    resting_ = static_cast<std::size_t>(std::clamp(std::round(position_), 0.0, static_cast<double>(count_ - 1)));
}

void DiaryPagerSurface::scrollToIndex(std::size_t index, std::optional<core::Animation> animation) {
    if (index >= count_) return;
    positioned_ = true;
    if (!animation || animation->duration.count() <= 0) {
        stopAnimation();
        setPosition(static_cast<double>(index));
        rest();
        return;
    }
    animateTo(static_cast<double>(index), pager::curveOf(*animation));
}

void DiaryPagerSurface::setPosition(double position) {
    position_ = position;
    layoutPages();
    // Without a width the pager reports 0, whatever page it is on.
    const double reported = width() > 0 ? position_ : 0.0;
    if (!reported_) {
        reported_ = reported;  // the first value is where the pager starts, not a change
        return;
    }
    if (*reported_ == reported) return;
    reported_ = reported;
    if (onPosition_) onPosition_(reported);
}

// Keeps the visible pages and one more on each side: position 2.4 of 10 pages gives 1 to 4, a rest
// on 3 gives 2 to 4. The clamp comes before the cast because a position near the first page makes
// the lower bound negative, which an unsigned index cannot hold.
void DiaryPagerSurface::layoutPages() {
    if (count_ == 0) return;
    const double last = static_cast<double>(count_ - 1);
    const auto first = static_cast<std::size_t>(std::clamp(std::floor(position_) - 1, 0.0, last));
    const auto end = static_cast<std::size_t>(std::clamp(std::ceil(position_) + 1, 0.0, last));
    for (auto it = built_.begin(); it != built_.end();) {
        if (it->first < first || it->first > end) {
            it->second->hide();
            it->second->deleteLater();
            it = built_.erase(it);
        } else {
            ++it;
        }
    }
    const int w = width();
    for (std::size_t i = first; i <= end; ++i) {
        QWidget*& page = built_[i];
        if (page == nullptr) {
            page = makePage(i);
            page->setParent(this);
            page->show();
        }
        // At width 300 and position 2.4, page 2 starts at -120 and page 3 at 180.
        const int x = static_cast<int>(std::lround((static_cast<double>(i) - position_) * w));
        page->setGeometry(x, 0, w, height());
    }
}

void DiaryPagerSurface::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutPages();
    if (!reported_ && width() > 0) reported_ = position_;
}

// Starts from the position on screen, so a new target during an animation causes no jump. A
// running subscription is kept, since its closure reads animation_ at each tick and follows the
// new target.
void DiaryPagerSurface::animateTo(double target, const uicomponents::Curve& curve) {
    auto& ticker = uicomponents::FrameTicker::shared();
    animation_.setImmediately(position_);
    animation_.animateTo(target, curve, ticker.now());
    if (ticker_) return;
    ticker_ = ticker.subscribe(uicomponents::FrameTicker::frameInterval, [this](uicomponents::FrameTicker::Instant now) {
        setPosition(animation_.value(now));
        if (!animation_.isAnimating(now)) {
            // Unsubscribes before rest because the subclass's callback may scroll again: that
            // scroll then finds ticker_ empty, subscribes anew and is not cancelled here.
            stopAnimation();
            setPosition(animation_.target());
            rest();
        }
    });
}

void DiaryPagerSurface::stopAnimation() {
    if (!ticker_) return;
    uicomponents::FrameTicker::shared().unsubscribe(*ticker_);
    ticker_.reset();
}

void DiaryPagerSurface::settle(double velocity) {
    const std::ptrdiff_t page = diaryPagerSettlePage(position_, velocity, count_);
    if (page < 0) return;
    animateTo(static_cast<double>(page), uicomponents::Curve::easeOut(kDiaryPagerSettleSeconds));
}

void DiaryPagerSurface::rest() {
    if (count_ == 0) return;
    const auto index = static_cast<std::size_t>(std::clamp(std::round(position_), 0.0, static_cast<double>(count_ - 1)));
    if (resting_ == index) return;
    resting_ = index;
    cameToRest(index);
}

bool DiaryPagerSurface::press(QPointF global, quint64 timestamp) {
    if (count_ == 0) return false;
    stopAnimation();
    drag_ = Drag{global, position_, global.x(), timestamp, 0, false};
    // False lets the press reach the widget under it; only later moves tell a click from a drag.
    return false;
}

bool DiaryPagerSurface::move(QPointF global, quint64 timestamp) {
    if (!drag_ || width() <= 0) return false;
    if (!drag_->moving) {
        if (std::abs(global.x() - drag_->start.x()) < pager::kDragThreshold) return false;
        drag_->moving = true;
        // A button under the press must not fire once the press became a drag.
        if (auto* button = qobject_cast<QAbstractButton*>(QApplication::widgetAt(drag_->start.toPoint()))) {
            button->setDown(false);
        }
    }
    // Measured from the start of the drag, so the elastic rule is applied to the raw distance and
    // does not pile up from move to move. From page 2 at width 400, 100 points to the left give 2
    // + 100 / 400 = 2.25.
    const double wanted = drag_->startPosition + (drag_->start.x() - global.x()) / width();
    // Equal timestamps keep the old velocity, which avoids dividing by zero. 12 points to the left
    // in 16 ms give 750.
    if (timestamp > drag_->lastTime) {
        drag_->velocity = (drag_->lastX - global.x()) * 1000.0 / static_cast<double>(timestamp - drag_->lastTime);
    }
    drag_->lastX = global.x();
    drag_->lastTime = timestamp;
    setPosition(diaryPagerElasticPosition(wanted, count_));
    return true;
}

bool DiaryPagerSurface::release() {
    if (!drag_) return false;
    const bool moved = drag_->moving;
    const double velocity = drag_->velocity;
    drag_.reset();
    if (moved) settle(velocity);
    return moved;
}

bool DiaryPagerSurface::wheel(QWheelEvent* event) {
    if (count_ == 0 || width() <= 0) return false;
    double dx = event->pixelDelta().x();
    bool pixels = dx != 0;
    if (!pixels) dx = event->angleDelta().x() / 8.0;
    if (dx == 0 && event->modifiers().testFlag(Qt::ShiftModifier)) {
        dx = event->pixelDelta().y();
        pixels = dx != 0;
        if (!pixels) dx = event->angleDelta().y() / 8.0;
    }
    // Tested before dx, because the closing event of a scroll can carry no delta and must still
    // settle the pager.
    if (event->phase() == Qt::ScrollEnd) {
        wheelEnd_.stop();
        settle(wheelVelocity_);
        return true;
    }
    // A vertical scroll without Shift ends here and is passed on, so a list inside a page can use
    // it.
    if (dx == 0) return false;
    // A notched wheel turns one page per notch; pixel scrolls follow the fingers.
    if (!pixels && event->phase() == Qt::NoScrollPhase) {
        // Counts from the target while an animation runs, so quick notches add up: from page 3,
        // two notches forward lead to 4 and then 5, even if the position is only 3.2 at the
        // second.
        const double target = std::clamp(std::round(ticker_ ? animation_.target() : position_) + (dx > 0 ? -1 : 1), 0.0,
                                         static_cast<double>(count_ - 1));
        animateTo(target, uicomponents::Curve::easeOut(kDiaryPagerSettleSeconds));
        return true;
    }
    stopAnimation();
    const quint64 now = event->timestamp();
    if (now > wheelTime_ && wheelTime_ != 0) wheelVelocity_ = -dx * 1000.0 / static_cast<double>(now - wheelTime_);
    wheelTime_ = now;
    setPosition(diaryPagerElasticPosition(position_ - dx / width(), count_));
    if (event->phase() == Qt::NoScrollPhase) wheelEnd_.start();
    return true;
}

bool DiaryPagerSurface::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease &&
        type != QEvent::Wheel) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    // Events sent to the surface itself are left to its own handlers below and would otherwise be
    // handled twice. isAncestorOf stops at window borders, so a dialog or popup opened from a page
    // does not move the pager.
    if (widget == nullptr || widget == this || !isAncestorOf(widget)) return false;
    switch (type) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            return mouse->button() == Qt::LeftButton && press(mouse->globalPosition(), mouse->timestamp());
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            return move(mouse->globalPosition(), mouse->timestamp());
        }
        case QEvent::MouseButtonRelease: return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && release();
        default: return wheel(static_cast<QWheelEvent*>(event));
    }
}

void DiaryPagerSurface::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) press(event->globalPosition(), event->timestamp());
}
void DiaryPagerSurface::mouseMoveEvent(QMouseEvent* event) { move(event->globalPosition(), event->timestamp()); }
void DiaryPagerSurface::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) release();
}
void DiaryPagerSurface::wheelEvent(QWheelEvent* event) {
    if (!wheel(event)) event->ignore();
}

}  // namespace lumora::ui
