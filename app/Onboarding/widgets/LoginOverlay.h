#pragma once

// The illustration around the onboarding window during sign-in. It is
// larger than the window, so it lives in a panel of its own: a frameless,
// translucent tool window that never takes focus, transient for the
// onboarding window, placed relative to that window's centre and moved with
// it. It takes the mouse only over its visible pixels outside the window
// (an X input shape, rebuilt on every move or resize); a press there drags
// the onboarding window. It fades in and out over 0.2 s. Main thread only.

#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <optional>
#include <vector>

#include "Onboarding/AlphaHitMask.h"

namespace lumora::onboarding {

class LoginOverlayPanel;

// The panel's content: draws the illustration; pressing and dragging moves
// the onboarding window with the pointer. (Qt's system move of another
// window starts from that window's own last pointer position, so the window
// would jump; the panel holds the pointer while the button is down anyway.)
class LoginOverlayHostingView : public QWidget {
public:
    LoginOverlayHostingView(QString imageName, LoginOverlayPanel* panel);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString imageName_;
    LoginOverlayPanel* panel_;
    std::optional<QPoint> pressedAt_;
    QPoint windowAtPress_;
};

class LoginOverlayPanel : public QWidget {
public:
    static constexpr double fadeDuration = 0.2;

    LoginOverlayPanel(QString imageName, QSize size);
    ~LoginOverlayPanel() override;

    // None when the illustration could not be drawn.
    const std::optional<AlphaHitMask>& mask() const noexcept { return mask_; }

    // Becomes transient for `window` (its top level) and shown above it.
    void attach(QWidget* window);
    void detach();
    QWidget* parentWindow() const { return parent_.data(); }

    // The mouse-taking rectangles in panel coordinates, as last applied.
    const std::vector<MaskRect>& inputRegion() const noexcept { return inputRegion_; }
    // Rebuilds the region from the mask and the parent window's rectangle.
    void updateInputRegion();
    // Puts the panel just above its parent window (the window manager may
    // have raised the parent over it when the parent was mapped or activated).
    void raiseAboveParent();

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    // The parent window's moves and resizes (the window manager places it
    // after it maps) change the part cut out of the region; the panel's own
    // map is when its frame can first be given the region.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyInputRegion();
    void watchHandle();
    // Both shapes cut again in the server's pixels.
    void reshape();

    std::optional<AlphaHitMask> mask_;
    std::vector<MaskRect> opaque_;
    std::vector<MaskRect> inputRegion_;
    QPointer<QWidget> parent_;
    QPointer<QWindow> handle_;
    // The region was sent once the window manager had framed the window this time it is mapped.
    bool sentWhileFramed_ = false;
};

// What the sign-in step lays behind its content: an empty widget that owns
// the panel and keeps it beside its window. `offset` moves the panel's
// centre from the window's centre (positive: right and down).
class LoginOverlay : public QWidget {
public:
    LoginOverlay(QString imageName, QSize size, QPoint offset, bool visible, QWidget* parent = nullptr);
    ~LoginOverlay() override;

    // Stores the offset, repositions, then shows or fades to `visible`.
    void update(QPoint offset, bool visible);
    LoginOverlayPanel* panel() const noexcept { return panel_; }
    bool isOverlayVisible() const noexcept { return visible_; }
    // The panel's origin that was set last.
    std::optional<QPoint> lastApplied() const noexcept { return lastApplied_; }

    void reposition();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void attachToWindow();
    QPointer<QWindow> handle_;
    void tearDown();
    void setOverlayVisible(bool visible, bool animated);

    LoginOverlayPanel* panel_;
    QPoint offset_;
    bool visible_;
    QPointer<QWidget> window_;
    std::optional<QPoint> lastApplied_;
};

}  // namespace lumora::onboarding
