#pragma once

// The camera's picture-in-picture panel: while the camera view model of the
// window coordinator is active, a small floating panel (288 × 288 points,
// 24 from the top-right corner of the main screen's visible frame, on every
// desktop) shows the live preview with rounded corners and two controls that
// appear on hover: close (turns the camera off) and rotate (portrait ⇄
// landscape, the picture blurred from a still taken as the turn starts). It
// never starts the camera itself. Main thread only.

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Clock.h"
#include "UIComponents/Animation.h"
#include "UIComponents/widgets/AnimationDriver.h"
#include "WindowManagement/AppSurface.h"

class QGraphicsOpacityEffect;

namespace lumora::camera {
class CameraPreviewSource;
}
namespace lumora::platform {
class UserDefaults;
}
namespace lumora::ui {
class CameraPreviewSurface;
class CameraViewModel;
class CloseButton;
class PictureInPictureContainer;
class RotateButton;
}  // namespace lumora::ui
namespace lumora::windowsystem {
class QtManagedWindow;
}

namespace lumora::composer {

// Portrait or landscape, shared by the surface and the panel's views.
class PiPState {
public:
    bool landscape() const noexcept { return landscape_; }
    void setLandscape(bool landscape);
    concurrencykit::ChangeObservers& observers() noexcept { return observers_; }

private:
    bool landscape_ = false;
    concurrencykit::ChangeObservers observers_;
};

// The rounded preview with its two hover controls.
class CameraViewport final : public QWidget {
public:
    CameraViewport(std::shared_ptr<camera::CameraPreviewSource> source, std::function<void()> onRotate,
                   std::function<void()> onClose, std::shared_ptr<concurrencykit::Clock> clock, QWidget* parent = nullptr);
    ~CameraViewport() override;

    static constexpr double cornerRadius = 20;
    static constexpr double blurRadius = 12;
    static constexpr auto blurHold = std::chrono::milliseconds(300);

    bool isHovered() const noexcept { return hovered_; }
    bool isBlurring() const noexcept { return blurring_; }
    // Where each control's opacity is going: 0 away, 0.3 over the viewport, 1
    // over the control itself (eased there, 0.15 s for the viewport, 0.12 s for a control).
    double closeOpacity() const;
    double rotateOpacity() const;
    // The opacities on screen now.
    double shownCloseOpacity() const;
    double shownBlurOpacity() const;
    ui::CloseButton* closeButton() const noexcept { return close_; }
    ui::RotateButton* rotateButton() const noexcept { return rotate_; }
    ui::CameraPreviewSurface* picture() const noexcept { return picture_; }
    // The rotate button's action.
    void rotate();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshControls(double seconds);
    void animate();
    std::function<void()> onRotate_;
    std::shared_ptr<concurrencykit::Clock> clock_;
    ui::CameraPreviewSurface* picture_;
    QWidget* blurLayer_;
    ui::CloseButton* close_;
    ui::RotateButton* rotate_;
    QGraphicsOpacityEffect* closeFade_;
    QGraphicsOpacityEffect* rotateFade_;
    QGraphicsOpacityEffect* blurFade_;
    uicomponents::AnimatedValue closeShown_{0};
    uicomponents::AnimatedValue rotateShown_{0};
    uicomponents::AnimatedValue blurShown_{0};
    uicomponents::AnimationDriver driver_{this};
    bool hovered_ = false;
    bool closeHovered_ = false;
    bool rotateHovered_ = false;
    bool blurring_ = false;
    std::uint64_t blurGeneration_ = 0;
    QImage blurred_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The panel's root: the viewport centred in the picture-in-picture
// container, 24 points in from every side; a drag on it moves the panel.
class PiPPanelContent final : public QWidget {
public:
    PiPPanelContent(std::shared_ptr<PiPState> state, std::shared_ptr<camera::CameraPreviewSource> source,
                    std::function<void()> onRotate, std::function<void()> onClose,
                    std::shared_ptr<platform::UserDefaults> defaults, std::shared_ptr<concurrencykit::Clock> clock,
                    QWidget* parent = nullptr);
    ~PiPPanelContent() override;

    static constexpr double padding = 24;
    CameraViewport* viewport() const noexcept { return viewport_; }
    ui::PictureInPictureContainer* container() const noexcept { return container_; }
    // Cuts the panel to the viewport where no compositor shows its clear background.
    void updateWindowMask();
    // Moves the panel with the pointer; the window system's move when there is one.
    std::function<void()> onBeginDrag;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildContainer();
    std::shared_ptr<PiPState> state_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    concurrencykit::ChangeObservers::Token stateToken_ = 0;
    CameraViewport* viewport_;
    ui::PictureInPictureContainer* container_ = nullptr;
    std::optional<QPoint> pressedAt_;
};

class CameraCaptureSurface final : public virtual windowmanagement::AppSurface,
                                   public std::enable_shared_from_this<CameraCaptureSurface> {
public:
    CameraCaptureSurface();
    ~CameraCaptureSurface() override;

    static constexpr int panelSide = 288;
    static constexpr int cornerInset = 24;
    static constexpr double fadeInSeconds = 0.14;

    void start() override;
    void stop() override;
    void phaseDidChange(const windowmanagement::AppPhase& phase) override;

    const std::shared_ptr<PiPState>& state() const noexcept { return state_; }
    QWidget* panel() const { return panel_.data(); }
    PiPPanelContent* content() const { return content_.data(); }
    bool isObserving() const noexcept { return isObserving_; }

private:
    void buildPanel();
    void follow();
    void unfollow();
    void evaluate();
    void hidePanel();
    void closeFromButton();
    void dropPanel();

    std::shared_ptr<PiPState> state_ = std::make_shared<PiPState>();
    QPointer<QWidget> panel_;
    QPointer<PiPPanelContent> content_;
    std::shared_ptr<windowsystem::QtManagedWindow> managed_;
    bool isObserving_ = false;
    std::shared_ptr<ui::CameraViewModel> observed_;
    concurrencykit::ChangeObservers::Token cameraToken_ = 0;
};

}  // namespace lumora::composer
