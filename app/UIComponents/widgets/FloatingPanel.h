#pragma once

// A borderless floating panel of the kit (tooltip, cursor hint, side menu)
// at the pop-up level, taking its X11 form from the window-level table: one
// that takes no input is override-redirect and transparent for input (above
// full-screen windows, on every desktop, never focused); one that takes keys
// is a managed window kept above and sticky on every desktop. As a child window it is transient for its
// parent, kept above it and follows its moves. Frames are in the kit's
// bottom-left coordinates. Main thread only.

#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include "UIComponents/PanelPositionController.h"

namespace lumora::uicomponents {

class FloatingPanel : public QWidget {
public:
    explicit FloatingPanel(bool takesInput, QWidget* parent = nullptr);

    // Becomes a child window of `window` (its top-level); replaces an earlier parent.
    void attachToWindow(QWidget* window);
    void detachFromWindow();
    QWidget* parentWindowWidget() const { return parentWindow_.data(); }

    void setFrameOrigin(Point origin);
    // What of the panel is drawn: without a compositing manager transparent
    // pixels would show black, so the window is cut to this shape.
    void setVisibleShape(const QPainterPath& shape);
    Rect frameInScreen() const;
    bool takesInput() const noexcept { return takesInput_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool takesInput_;
    QPointer<QWidget> parentWindow_;
    QPoint parentPosition_;
    WId clearedInput_ = 0;
};

}  // namespace lumora::uicomponents
