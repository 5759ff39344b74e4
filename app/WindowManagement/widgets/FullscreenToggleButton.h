#pragma once

// The character window's full-screen toggle: a 36-point round glass button
// with the enter or exit symbol, in a small panel pinned 8 points in from the
// window's bottom and trailing edges (a widget cannot paint over the
// renderer's native window). It shows only in the scene modes: windowed
// while the pointer is over the window, always in scene full screen; 0.3
// opacity, 1.0 under the pointer, changing over 0.2 s. Hidden, it takes no
// clicks.

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "ConcurrencyKit/ChangeObservers.h"
#include "UIComponents/Animation.h"
#include "UIComponents/widgets/AnimationDriver.h"
#include "UIComponents/widgets/CompositorWatch.h"
#include "UIComponents/widgets/TooltipKit.h"
#include "WindowManagement/FullscreenToggle.h"
#include "WindowManagement/FullscreenToggleSurface.h"
#include "WindowManagement/PinnedWindows.h"

namespace lumora::windowmanagement {

class FullscreenToggleButton : public QWidget {
public:
    explicit FullscreenToggleButton(std::function<void()> onPress, QWidget* parent = nullptr);

    // The mode and where the pointer is decide the look.
    void follow(ViewMode mode, bool pointerInWindow);
    const fullscreentoggle::ButtonLook& look() const noexcept { return look_; }
    bool isHovered() const noexcept { return hovered_; }
    double opacity() const;
    // The kit's tooltip below the button: "Full screen", or "Exit full screen" in full screen.
    const QString& tooltipText() const noexcept { return tooltip_->text(); }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void refresh();

    std::function<void()> onPress_;
    ViewMode mode_ = ViewMode::transparent;
    bool pointerInWindow_ = false;
    bool hovered_ = false;
    fullscreentoggle::ButtonLook look_;
    uicomponents::AnimatedValue opacity_{0};
    uicomponents::AnimationDriver driver_{this};
    QWidget* symbol_;
    QWidget* glass_;
    QGraphicsOpacityEffect* effect_;
    uicomponents::TooltipModifier* tooltip_;
};

// The overlay the full-screen toggle surface installs: the button's panel,
// pinned to the character window, following its mode and the pointer, and a
// compositing manager that starts or stops.
class QtFullscreenOverlay final : public QObject, public FullscreenOverlay {
public:
    QtFullscreenOverlay(const std::shared_ptr<ViewModeSurface>& viewMode,
                        const std::shared_ptr<windowsystem::ManagedWindow>& window, std::function<void()> toggle);
    ~QtFullscreenOverlay() override;
    void remove() override;

    FullscreenToggleButton* button() const noexcept { return button_; }
    QWidget* panelWidget() const noexcept { return panel_.get(); }
    // Where the panel sits for a character window at `frame` (bottom-left coordinates).
    static windowsystem::Point panelOrigin(const windowsystem::Rect& frame) noexcept;

    static FullscreenOverlayFactory factory();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void followCharacter();

    std::weak_ptr<ViewModeSurface> viewMode_;
    std::optional<concurrencykit::ChangeObservers::Token> viewModeToken_;
    std::unique_ptr<QWidget> panel_;
    FullscreenToggleButton* button_;
    std::shared_ptr<windowsystem::ManagedWindow> panelWindow_;
    std::unique_ptr<PinnedChildWindow> attachment_;
    QPointer<QWidget> characterWidget_;
    bool pointerInCharacter_ = false;
    std::unique_ptr<uicomponents::CompositorWatch> compositorWatch_;
};

}  // namespace lumora::windowmanagement
