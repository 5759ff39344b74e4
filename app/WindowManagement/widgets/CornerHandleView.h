#pragma once

// One resize handle of the character window: a 60-point panel showing a
// quarter-circle grip on the side of its corner, at 0.4 opacity, 1.0 while
// the pointer is over an active handle (with the corner's diagonal resize
// cursor). A press grabs the mouse until the button comes up (or the grab
// is lost), reporting the pointer in bottom-left screen coordinates.

#include <QWidget>

#include <memory>

#include "UIComponents/Animation.h"
#include "UIComponents/widgets/AnimationDriver.h"
#include "UIComponents/widgets/CompositorWatch.h"
#include "WindowManagement/ResizeSurface.h"

namespace lumora::windowmanagement {

class CornerHandleView : public QWidget {
public:
    CornerHandleView(ResizeCorner corner, ResizeHandle::Events events, QWidget* parent = nullptr);

    void setActive(bool active);
    const CornerHandleState& state() const noexcept { return state_; }
    ResizeCorner corner() const noexcept { return corner_; }
    // The grip's opacity now (it animates over 0.15 s).
    double gripOpacity() const;
    // The grip's outline: what the panel shows without a compositor, which
    // also leaves out the shadow.
    QRegion gripRegion() const;
    // Whether the shadow is drawn: while a compositor shows alpha.
    bool shadowed() const noexcept { return compositor_; }
    void setShadowed(bool shadowed);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void apply(const CornerHandleState::Effects& effects);
    void endDrag();

    ResizeCorner corner_;
    ResizeHandle::Events events_;
    CornerHandleState state_;
    uicomponents::AnimatedValue opacity_{resizehandle::restingAlpha};
    uicomponents::AnimationDriver driver_{this};
    bool dragging_ = false;
    bool compositor_;
};

// The handle's panel: a frameless tool window that never takes focus. It
// follows a compositing manager that starts or stops: masked to the grip
// without one, whole (with the shadow) under one.
class QtResizeHandle final : public ResizeHandle {
public:
    QtResizeHandle(ResizeCorner corner, Events events);
    ~QtResizeHandle() override;
    std::shared_ptr<windowsystem::ManagedWindow> panel() const override { return window_; }
    void setActive(bool active) override { view_->setActive(active); }
    bool isActive() const override { return view_->state().isActive(); }
    void close() override;
    CornerHandleView* view() const noexcept { return view_; }
    QWidget* panelWidget() const noexcept { return panel_.get(); }

    static ResizeHandleFactory factory();

private:
    std::unique_ptr<QWidget> panel_;
    CornerHandleView* view_;
    std::shared_ptr<windowsystem::ManagedWindow> window_;
    std::unique_ptr<uicomponents::CompositorWatch> compositorWatch_;
};

}  // namespace lumora::windowmanagement
