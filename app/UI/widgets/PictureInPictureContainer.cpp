/*
 * Turns mouse events from the content's widget subtree into a drag, then plays the way back to a
 * corner as an offset that shrinks to zero. eventFilter keeps the press point, the live
 * translation and the fling samples, and hands a finished drag to layout_. Geometry is written
 * only in relayout, which derives it from layout_ and liveDrag_, so a change to either shows only
 * after relayout runs. The glide writes layout_'s drag offset frame by frame until both axes are
 * at rest.
 */
#include "UI/widgets/PictureInPictureContainer.h"

#include <QAbstractButton>
#include <QChildEvent>
#include <QMouseEvent>

#include <chrono>
#include <cmath>

namespace lumora::ui {

namespace uic = uicomponents;

PictureInPictureContainer::PictureInPictureContainer(std::shared_ptr<platform::UserDefaults> defaults, std::string id,
                                                     PipSize idealSize, double maxFraction, bool dragEnabled,
                                                     QWidget* content, QWidget* parent)
    : QWidget(parent), layout_(std::move(defaults), std::move(id), idealSize, maxFraction, dragEnabled), content_(content) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (content_) {
        content_->setParent(this);
        // setParent hides a widget, so it has to be shown again.
        content_->show();
        if (dragEnabled) watch(content_);
    }
    relayout();
}

// driver_ is the last member declared and so the first destroyed, before the glide values and
// layout_ that its frame callback uses.
PictureInPictureContainer::~PictureInPictureContainer() = default;

// The recogniser sees every press of the content's subtree first.
void PictureInPictureContainer::watch(QObject* object) {
    object->installEventFilter(this);
    for (QObject* child : object->children()) {
        if (child->isWidgetType()) watch(child);
    }
}


PipSize PictureInPictureContainer::space() const { return {double(width()), double(height())}; }

PipPoint PictureInPictureContainer::offsetNow() const {
    const auto now = driver_.now();
    return {glideX_.value(now), glideY_.value(now)};
}

bool PictureInPictureContainer::isGliding() const {
    const auto now = driver_.now();
    return glideX_.isAnimating(now) || glideY_.isAnimating(now);
}

QRectF PictureInPictureContainer::contentRect() const {
    const PipSize fitted = layout_.fittedSize(space());
    const PipPoint centre = layout_.centre(space(), liveDrag_);
    return QRectF(centre.x - fitted.width / 2, centre.y - fitted.height / 2, fitted.width, fitted.height);
}

void PictureInPictureContainer::relayout() {
    // content_ turns null when the content is deleted elsewhere; it may also be null from the
    // start.
    if (!content_) return;
    const QRectF rect = contentRect();
    // Position and size are rounded separately, so the size does not flicker by a pixel while the
    // content moves: x 10.5 with width 100.4 gives 11 and 100.
    content_->setGeometry(QRect(qRound(rect.x()), qRound(rect.y()), qRound(rect.width()), qRound(rect.height())));
}

void PictureInPictureContainer::resizeEvent(QResizeEvent*) { relayout(); }

void PictureInPictureContainer::showEvent(QShowEvent*) { relayout(); }

bool PictureInPictureContainer::eventFilter(QObject* watched, QEvent* event) {
    if (!layout_.dragEnabled()) return false;
    switch (event->type()) {
    case QEvent::ChildAdded: {
        auto* added = static_cast<QChildEvent*>(event)->child();
        // Widgets added later are watched with their own subtree, so a drag can begin on them too.
        if (added->isWidgetType()) watch(added);
        return false;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // An ignored press travels on to the parent widget and passes this filter again; the first
        // start point is kept.
        if (mouse->button() != Qt::LeftButton || dragStart_) return false;
        // Global coordinates, because the content moves under the pointer and local ones would
        // shift with it.
        dragStart_ = mouse->globalPosition();
        dragging_ = false;
        fling_.reset();
        return false;
    }
    case QEvent::MouseMove: {
        if (!dragStart_) return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPointF moved = mouse->globalPosition() - *dragStart_;
        // A move of (6, 7) is about 9.2 px and stays with the content; (6, 8) is exactly 10 and
        // starts the drag. Once dragging, coming back inside the threshold changes nothing.
        if (!dragging_ && std::hypot(moved.x(), moved.y()) < kPictureInPictureDragThreshold) return false;
        if (!dragging_) {
            dragging_ = true;
            // The drag starts from where the content stands now, glide included.
            const PipPoint offset = offsetNow();
            layout_.setDragOffset(offset);
            glideX_.setImmediately(offset.x);
            glideY_.setImmediately(offset.y);
            driver_.stop();
            // A button pressed where the drag began lets go without a click.
            if (auto* button = qobject_cast<QAbstractButton*>(watched)) button->setDown(false);
        }
        // The whole distance since the press, not a step from the last move.
        liveDrag_ = {moved.x(), moved.y()};
        // The event's own timestamp is used, so late delivery does not distort the fling's timing.
        fling_.add(FlingEstimator::Clock::time_point(std::chrono::milliseconds(mouse->timestamp())), liveDrag_);
        relayout();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!dragStart_ || mouse->button() != Qt::LeftButton) return false;
        const bool wasDragging = dragging_;
        dragStart_.reset();
        dragging_ = false;
        // A press that never became a drag keeps its release, so the content can still click.
        if (!wasDragging) return false;
        const PipPoint translation = liveDrag_;
        fling_.add(FlingEstimator::Clock::time_point(std::chrono::milliseconds(mouse->timestamp())), translation);
        // Cleared because layout_ now takes the translation; left set, relayout would pass it in a
        // second time.
        liveDrag_ = {};
        layout_.endDrag(space(), translation, fling_.predictedEndTranslation());
        // From where it was released to the new corner.
        const PipPoint start = layout_.dragOffset();
        const auto now = driver_.now();
        glideX_.setImmediately(start.x);
        glideY_.setImmediately(start.y);
        const auto curve = uic::Curve::easeOut(kPictureInPictureSnapSeconds);
        // Zero means resting in the corner. Both axes share one start time and curve, so they
        // arrive together.
        glideX_.animateTo(0, curve, now);
        glideY_.animateTo(0, curve, now);
        driver_.run([this](uic::FrameTicker::Instant at) {
            layout_.setDragOffset({glideX_.value(at), glideY_.value(at)});
            relayout();
            return glideX_.isAnimating(at) || glideY_.isAnimating(at);
        });
        // Places the content at once, without waiting for the glide's first frame.
        relayout();
        // The release ends a drag, not a click of the content.
        return true;
    }
    default: return false;
    }
}

}  // namespace lumora::ui
