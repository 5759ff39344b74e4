/*
 * Draws a quarter-circle grip for one corner of a window and turns mouse drags on it into pressed,
 * dragged and released callbacks. CornerHandleView passes pointer and activity changes to its
 * CornerHandleState and carries out the effects that come back, a cursor change or a fade. A drag
 * runs apart from that state, under dragging_, and ends in endDrag() whether by release or lost
 * grab. QtResizeHandle puts the view in a window of its own and switches mask and shadow as
 * compositing comes and goes.
 */
#include "WindowManagement/widgets/CornerHandleView.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QScreen>

#include "UIComponents/widgets/WindowFade.h"
#include "WindowSystem/WindowLevels.h"
#include "UIComponents/widgets/QtManagedWindow.h"

namespace lumora::windowmanagement {

namespace cornerhandleview {

// Indexed by the enum's value, so the order must match ResizeCorner's. Qt counts degrees
// anticlockwise from three o'clock: the top left arc runs from 90 to 180, the bottom right one
// from 270 to 360.
constexpr double kStartAngle[] = {90, 0, 180, 270};  // topLeft, topRight, bottomLeft, bottomRight

QPainterPath gripPath(ResizeCorner corner, const QRectF& bounds) {
    // 30 points in from both edges of the corner: the centre of a 60-point view.
    const bool left = corner == ResizeCorner::topLeft || corner == ResizeCorner::bottomLeft;
    const bool top = corner == ResizeCorner::topLeft || corner == ResizeCorner::topRight;
    const QPointF centre(left ? bounds.left() + 30 : bounds.right() - 30, top ? bounds.top() + 30 : bounds.bottom() - 30);
    const QRectF circle(centre.x() - resizehandle::gripRadius, centre.y() - resizehandle::gripRadius,
                        2 * resizehandle::gripRadius, 2 * resizehandle::gripRadius);
    QPainterPath path;
    const double start = kStartAngle[static_cast<int>(corner)];
    path.arcMoveTo(circle, start);
    path.arcTo(circle, start, 90);
    return path;
}

windowsystem::Point screenPoint(const QPointF& global) {
    const QScreen* primary = QGuiApplication::primaryScreen();
    // QRect::bottom() is the last row inside, hence the 1: a desktop 1080 high starting at 0 gives
    // 1079 + 1 = 1080. The virtual geometry spans the joined screens, so they share one base line.
    const double height = primary ? primary->virtualGeometry().bottom() + 1.0 : 0.0;
    return {global.x(), windowsystem::flippedY(global.y(), height)};
}

Qt::CursorShape cursorFor(ResizeCorner corner) {
    return corner == ResizeCorner::topLeft || corner == ResizeCorner::bottomRight ? Qt::SizeFDiagCursor
                                                                                  : Qt::SizeBDiagCursor;
}

}  // namespace cornerhandleview

CornerHandleView::CornerHandleView(ResizeCorner corner, ResizeHandle::Events events, QWidget* parent)
    : QWidget(parent), corner_(corner), events_(std::move(events)), compositor_(uicomponents::windowAlphaShows()) {
    resize(static_cast<int>(resizehandle::side), static_cast<int>(resizehandle::side));
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
}

double CornerHandleView::gripOpacity() const { return opacity_.value(driver_.now()); }

QRegion CornerHandleView::gripRegion() const {
    QPainterPathStroker stroker;
    // One point wider than the dark stroke in paintEvent(), so the mask leaves room for that
    // stroke's antialiased edge.
    stroker.setWidth(5);
    stroker.setCapStyle(Qt::RoundCap);
    const QPainterPath outline = stroker.createStroke(cornerhandleview::gripPath(corner_, QRectF(rect())));
    return QRegion(outline.toFillPolygon().toPolygon());
}

void CornerHandleView::setShadowed(bool shadowed) {
    if (shadowed == compositor_) return;
    compositor_ = shadowed;
    update();
}

void CornerHandleView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(gripOpacity());
    const QPainterPath path = cornerhandleview::gripPath(corner_, QRectF(rect()));
    // A soft shadow 3 points below, black at 0.1, blurred over about 6 points.
    if (compositor_) {
    painter.save();
    painter.translate(0, 3);
    for (int spread = 6; spread >= 0; spread -= 2) {
        // Four strokes, 10, 8, 6 and 4 wide, each with alpha 255 * 0.1 / 4 = 6.375, cut to 6.
        // Along the middle all four overlap and add up to about 0.09, while the outermost ring
        // gets just one, which imitates a blur.
        QPen pen(QColor(0, 0, 0, 255 * 0.1 / 4), 4 + spread, Qt::SolidLine, Qt::RoundCap);
        painter.strokePath(path, pen);
    }
    painter.restore();
    }
    painter.strokePath(path, QPen(QColor(0, 0, 0, 128), 4, Qt::SolidLine, Qt::RoundCap));
    // One point narrower than the dark stroke below it, so half a point of dark rim stays visible
    // on each side against light backgrounds.
    painter.strokePath(path, QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
}

void CornerHandleView::apply(const CornerHandleState::Effects& effects) {
    if (effects.pushCursor) setCursor(cornerhandleview::cursorFor(corner_));
    if (effects.popCursor) unsetCursor();
    if (effects.alpha) {
        opacity_.animateTo(*effects.alpha, uicomponents::Curve::easeInOut(resizehandle::fadeSeconds), driver_.now());
        // The callback keeps the driver running until the fade is over; paintEvent() works out the
        // opacity for its own moment.
        driver_.run([this](uicomponents::Instant now) { return opacity_.isAnimating(now); });
        update();
    }
}

void CornerHandleView::setActive(bool active) { apply(state_.setActive(active)); }
void CornerHandleView::enterEvent(QEnterEvent*) { apply(state_.pointerEntered()); }
void CornerHandleView::leaveEvent(QEvent*) { apply(state_.pointerExited()); }

void CornerHandleView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || dragging_) return;
    dragging_ = true;
    // The grab keeps moves and the release coming once the pointer is outside the small panel, and
    // the override cursor keeps the resize shape there. endDrag() undoes both.
    grabMouse();
    QGuiApplication::setOverrideCursor(cornerhandleview::cursorFor(corner_));
    if (events_.pressed) events_.pressed(cornerhandleview::screenPoint(event->globalPosition()));
}

void CornerHandleView::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ && events_.dragged) events_.dragged(cornerhandleview::screenPoint(event->globalPosition()));
}

void CornerHandleView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) endDrag();
}

bool CornerHandleView::event(QEvent* event) {
    // A lost grab ends the drag like a release.
    if (event->type() == QEvent::UngrabMouse) endDrag();
    return QWidget::event(event);
}

void CornerHandleView::endDrag() {
    if (!dragging_) return;
    // Cleared first, so an UngrabMouse event arriving during releaseMouse() finds no drag:
    // released runs once per press, and the override cursor is popped once for the one pushed.
    dragging_ = false;
    releaseMouse();
    QGuiApplication::restoreOverrideCursor();
    if (events_.released) events_.released();
}

QtResizeHandle::QtResizeHandle(ResizeCorner corner, Events events)
    : panel_(std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                                                    Qt::NoDropShadowWindowHint)) {
    panel_->setAttribute(Qt::WA_TranslucentBackground);
    panel_->setAttribute(Qt::WA_ShowWithoutActivating);
    panel_->setFixedSize(static_cast<int>(resizehandle::side), static_cast<int>(resizehandle::side));
    view_ = new CornerHandleView(corner, std::move(events), panel_.get());
    // Without a compositor the clear parts would be drawn black: only the grip shows.
    const auto followCompositor = [this] {
        const bool shows = uicomponents::windowAlphaShows();
        if (shows) {
            panel_->clearMask();
        } else {
            panel_->setMask(view_->gripRegion());
        }
        view_->setShadowed(shows);
    };
    // Run before the panel is first shown, so that it does not appear unmasked where alpha is not
    // blended.
    followCompositor();
    // The callback uses the view and the panel. The watch is the last member, so it is destroyed
    // before either of them.
    compositorWatch_ = std::make_unique<uicomponents::CompositorWatch>(panel_.get(), [this, followCompositor](bool) {
        followCompositor();
        // A resting handle (alpha 0) stays mapped only while alpha shows.
        uicomponents::setWindowAlpha(panel_.get(), uicomponents::windowAlpha(panel_.get()));
    });
    auto window = windowsystem::QtManagedWindow::make(panel_.get());
    window->setLevel(windowsystem::windowlevel::floating);
    panel_->show();
    window_ = window;
}

QtResizeHandle::~QtResizeHandle() { close(); }

void QtResizeHandle::close() {
    if (panel_) panel_->hide();
}

ResizeHandleFactory QtResizeHandle::factory() {
    return [](ResizeCorner corner, ResizeHandle::Events events) -> std::unique_ptr<ResizeHandle> {
        return std::make_unique<QtResizeHandle>(corner, std::move(events));
    };
}

}  // namespace lumora::windowmanagement
