#pragma once

// The capture overlay on X11: an override-redirect window over one
// display's whole frame, above every other window, that holds the keyboard
// while it is shown (so Escape and Ctrl+period always reach it and focus
// cannot leave; without the grab within 1 s the selection ends cancelled).
// Where a compositing manager runs, the dim lies over the live screen;
// otherwise over a picture of the screen taken as the overlay opens, which
// looks the same, and the region capture cuts the selection from it. Before a drag the hint "Drag to select the area" follows
// the pointer; during one everything outside the selection is dimmed and
// the selection has a thin orange ring. Main thread only.

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

#include "ScreenshotKit/SingleScreenshotSession.h"
#include "UIComponents/Animation.h"
#include "UIComponents/widgets/AnimationDriver.h"

class QGraphicsOpacityEffect;

namespace lumora::ui {
class SelectionCutout;
}
namespace lumora::uicomponents {
class CursorHintModifier;
}
namespace lumora::windowsystem {
class QtManagedWindow;
}

namespace lumora::screenshotkit {

class CaptureOverlayWindow final : public QWidget {
public:
    // `snapshot`: the screen under the overlay, painted where no compositor
    // can show the live screen through it; null with a compositor.
    CaptureOverlayWindow(displaycapture::Display screen, std::shared_ptr<CaptureOverlayViewModel> viewModel,
                         QImage snapshot);
    ~CaptureOverlayWindow() override;

    static constexpr double dimAlpha = 0.16;
    static constexpr double cornerRadius = 8;
    static constexpr double strokeWidth = 1;
    static QColor strokeColor();
    static constexpr auto grabBound = std::chrono::seconds(1);

    // Shown, raised, activated and asking for the keyboard.
    void present();
    void orderOut();

    CaptureOverlayViewModel& viewModel() const noexcept { return *viewModel_; }
    const displaycapture::Display& screenDisplay() const noexcept { return screen_; }
    const DragSelection& drag() const noexcept { return drag_; }
    bool holdsKeyboard() const noexcept { return holdsKeyboard_; }
    bool showsHint() const noexcept { return hintShown_; }
    // A picture of the screen lies under the dim (no compositor shows the live screen).
    bool paintsSnapshot() const noexcept { return !snapshot_.isNull(); }
    const QImage& snapshot() const noexcept { return snapshot_; }
    ui::SelectionCutout* cutout() const noexcept { return cutout_; }
    // The cutout fades in over 0.12 s (ease-out) as a drag begins.
    double cutoutOpacity() const;
    static constexpr double cutoutFadeSeconds = 0.12;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void report(const std::optional<CaptureOverlayState>& state);
    void refresh();
    void tryGrab();
    void cancel();

    displaycapture::Display screen_;
    std::shared_ptr<CaptureOverlayViewModel> viewModel_;
    concurrencykit::ChangeObservers::Token observerToken_ = 0;
    QImage snapshot_;
    DragSelection drag_;
    ui::SelectionCutout* cutout_ = nullptr;
    QGraphicsOpacityEffect* cutoutFade_ = nullptr;
    uicomponents::AnimatedValue cutoutOpacity_{0};
    uicomponents::AnimationDriver driver_{this};
    uicomponents::CursorHintModifier* hint_ = nullptr;
    bool hintShown_ = true;
    std::shared_ptr<windowsystem::QtManagedWindow> managed_;
    QTimer grabTimer_;
    QElapsedTimer grabClock_;
    bool holdsKeyboard_ = false;
    bool presented_ = false;
};

// The overlay windows shown now, and the cursor hint's panel: what the
// region capture leaves out of its picture.
std::vector<std::uint32_t> overlayWindowIDs();

// Overlay windows over the displays of the X server.
class QtCaptureOverlayFactory final : public CaptureOverlayFactory {
public:
    std::unique_ptr<CaptureOverlayPanel> makePanel(const displaycapture::Display& screen,
                                                   std::shared_ptr<CaptureOverlayViewModel> viewModel) const override;
};

// The overlay's window behind the session's panel interface.
class QtCaptureOverlayPanel final : public CaptureOverlayPanel {
public:
    explicit QtCaptureOverlayPanel(CaptureOverlayWindow* window) : window_(window) {}
    ~QtCaptureOverlayPanel() override;
    void present() override;
    void orderOut() override;
    displaycapture::DisplayID displayID() const override;
    bool buttonHeld() const override;
    CaptureOverlayWindow* window() const { return window_.data(); }

private:
    QPointer<CaptureOverlayWindow> window_;
};

// The composed grab of `rect` of a display of `topology`, leaving out only
// the overlay windows (which stay mapped and keep the keyboard), scaled to
// rect × scale pixels (halves away from zero). Fails with
// CaptureError::noMatchingDisplay for a display the topology lacks.
CaptureRegion x11RegionCapture(std::shared_ptr<displaycapture::DisplayTopology> topology, std::string displayName = {});

// The application's sessions: the overlay windows above, the process's
// display topology and the X11 region capture.
std::shared_ptr<ScreenshotSessionFactory> makeX11ScreenshotSessionFactory();

}  // namespace lumora::screenshotkit
