#include "RenderingHost/widgets/CharacterFrameView.h"

#include <QCursor>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include "WindowSystem/X11Display.h"

namespace lumora::renderinghost {
namespace {

// Device pixels a press must travel before it becomes a window drag.
constexpr double dragThreshold = 6;

}  // namespace

CharacterFrameView::CharacterFrameView(QRect frame, std::shared_ptr<windowsystem::X11Display> display, QWidget* parent)
    : QWidget(parent), display_(std::move(display)) {
    setGeometry(frame);
    setAttribute(Qt::WA_TranslucentBackground);
    displayLink_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&displayLink_, &QTimer::timeout, this, [this] { refresh(); });
}

CharacterFrameView::~CharacterFrameView() { removeLayer(); }

void CharacterFrameView::report() { pointerChanged(pointer_); }

void CharacterFrameView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // One sample per display frame, at the rate of the screen the view is on.
    const QScreen* on = screen();
    const double rate = on != nullptr && on->refreshRate() > 1 ? on->refreshRate() : 60.0;
    displayLink_.start(std::max(1, static_cast<int>(std::lround(1000.0 / rate))));
}

void CharacterFrameView::hideEvent(QHideEvent* event) {
    displayLink_.stop();
    QWidget::hideEvent(event);
}

void CharacterFrameView::refresh() {
    if (!isVisible()) return;
    // The global pointer, so sampling goes on while the window lets clicks
    // through: that is how the renderer sees the pointer come back over it.
    const QPointF local = mapFromGlobal(QPointF(QCursor::pos(screen())));
    const double scale = devicePixelRatioF();
    const auto x = static_cast<float>(local.x() * scale);
    const auto y = static_cast<float>((height() - local.y()) * scale);
    if (x == pointer_.x && y == pointer_.y) return;
    pointer_.x = x;
    pointer_.y = y;
    report();
}

void CharacterFrameView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    event->accept();
    if (pointer_.isPressed()) {  // a release we never saw
        ++pointer_.releases;
        report();
    }
    pressPosition_ = event->scenePosition().toPoint();
    manualDragOffset_.reset();
    ++pointer_.presses;
    report();
}

void CharacterFrameView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    QWidget* top = window();
    if (manualDragOffset_) {
        top->move(event->globalPosition().toPoint() - *manualDragOffset_);
        return;
    }
    if (!pressPosition_) return;
    const QPointF delta = event->scenePosition() - QPointF(*pressPosition_);
    if (std::hypot(delta.x(), delta.y()) * devicePixelRatioF() < dragThreshold) return;
    const QPoint grip = *pressPosition_;
    pressPosition_.reset();
    ++pointer_.releases;
    report();
    // The window manager moves the window when it can; without one that
    // supports it, the window follows the pointer by our own hand until the
    // release.
    QWindow* handle = top->windowHandle();
    if (handle == nullptr || !handle->startSystemMove()) {
        manualDragOffset_ = grip;  // the pressed point stays under the pointer
        top->move(event->globalPosition().toPoint() - *manualDragOffset_);
    }
}

void CharacterFrameView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    event->accept();
    pressPosition_.reset();
    manualDragOffset_.reset();
    if (pointer_.isPressed()) {
        ++pointer_.releases;
        report();
    }
    if (wantsClickThrough_ != isClickThrough_) applyClickThrough(wantsClickThrough_);
}

void CharacterFrameView::setClickThrough(bool enabled) {
    wantsClickThrough_ = enabled;
    if (pressPosition_ || pointer_.isPressed()) return;  // applied at the release
    if (enabled == isClickThrough_) return;
    applyClickThrough(enabled);
}

void CharacterFrameView::applyClickThrough(bool enabled) {
    isClickThrough_ = enabled;
    if (QWindow* handle = window()->windowHandle()) handle->setFlag(Qt::WindowTransparentForInput, enabled);
}

void CharacterFrameView::removeLayer() {
    delete container_.data();  // takes the hosted QWindow with it; the X window stays its client's
    container_.clear();
    hosted_.clear();
    hostedId_.reset();
}

void CharacterFrameView::showCharacterLayer(std::uint32_t contextId) {
    removeLayer();
    if (!display_) {
        logger_.warning([&] { return "no X11 display: the character layer " + std::to_string(contextId) + " is not shown"; });
        return;
    }
    // Only a window of the renderer process, as the server knows its client:
    // a window's own _NET_WM_PID could name anyone, and hosting some other
    // client's window would pull it into ours.
    const auto renderer = rendererProcessID();
    const auto owner = display_->owningClientPid(contextId);
    if (!display_->exists(contextId) || !renderer || owner != renderer) {
        logger_.warning([&] {
            return "refused character layer " + std::to_string(contextId) + ": " +
                   (!display_->exists(contextId) ? std::string("no such window")
                                                 : "made by process " + (owner ? std::to_string(*owner) : "unknown") +
                                                       ", not the renderer");
        });
        return;
    }
    if (!display_->clearInputRegion(contextId)) {
        logger_.warning([&] { return "the character layer " + std::to_string(contextId) + " keeps its input region"; });
    }
    QWindow* foreign = QWindow::fromWinId(static_cast<WId>(contextId));
    if (foreign == nullptr) {
        logger_.warning([&] { return "cannot wrap the character layer " + std::to_string(contextId); });
        return;
    }
    hosted_ = foreign;
    container_ = QWidget::createWindowContainer(foreign, this);
    // Presses that fall through the hosted window arrive at the container;
    // it passes them on to this view.
    container_->setAttribute(Qt::WA_TransparentForMouseEvents);
    container_->setGeometry(rect());
    container_->show();
    hostedId_ = contextId;
}

void CharacterFrameView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (container_) container_->setGeometry(rect());
}

}  // namespace lumora::renderinghost
