#pragma once

// The onboarding window: "onboarding", 720 x 600 over the moving glow. Its
// content shows the surface's current session (a fresh view for each new
// session) and tells the surface when it is shown and hidden; the session's
// view shows the coordinator's current step, fading from one step to the
// next, with a back control in the content's top bar (the window manager's
// own title bar stays, a decorated X11 window cannot hide it) and a drag of
// the background moving the window. The scene opens and closes the window
// as the surface's window request changes. Main thread only.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ConcurrencyKit/ChangeObservers.h"
#include "WindowManagement/AppWindows.h"

class QAbstractButton;
class QGraphicsOpacityEffect;

namespace lumora::uicomponents {
class AnimationDriver;
}
namespace lumora::ui {
class AnimatedGlowBackground;
}
namespace lumora::windowsystem {
class ManagedWindow;
}

namespace lumora::onboarding {

class OnboardingCoordinator;
class OnboardingSurface;
enum class OnboardingStepID : int;

class OnboardingView : public QWidget {
public:
    static constexpr QSize viewSize{720, 600};
    // The cross-fade of one step into the next, in seconds.
    static constexpr double stepFade = 0.2;

    explicit OnboardingView(std::shared_ptr<OnboardingCoordinator> coordinator, QWidget* parent = nullptr);
    ~OnboardingView() override;

    // The step shown (it follows the coordinator's a turn of the event loop
    // later), its view, the one fading out (none when no fade runs), the back control.
    std::optional<OnboardingStepID> shownStep() const { return shownStep_; }
    QWidget* stepView() const { return stepView_; }
    QWidget* leavingView() const { return leavingView_; }
    QAbstractButton* backButton() const { return back_; }
    bool isFading() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void layoutChildren();

    std::shared_ptr<OnboardingCoordinator> coordinator_;
    std::optional<concurrencykit::ChangeObservers::Token> token_;
    ui::AnimatedGlowBackground* glow_ = nullptr;
    QWidget* stage_ = nullptr;
    QPointer<QWidget> stepView_;
    QPointer<QWidget> leavingView_;
    QGraphicsOpacityEffect* entering_ = nullptr;
    QGraphicsOpacityEffect* leaving_ = nullptr;
    std::unique_ptr<uicomponents::AnimationDriver> fade_;
    double fadeStart_ = 0;
    std::optional<OnboardingStepID> shownStep_;
    std::optional<bool> shownAdvancing_;
    QAbstractButton* back_ = nullptr;
};

// The window's content: the session's view keyed by the session's id.
class OnboardingWindowContent : public QWidget {
public:
    explicit OnboardingWindowContent(std::shared_ptr<OnboardingSurface> surface, QWidget* parent = nullptr);
    ~OnboardingWindowContent() override;

    OnboardingView* sessionView() const { return view_; }
    const std::optional<std::string>& shownSession() const noexcept { return shownSession_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();

    std::shared_ptr<OnboardingSurface> surface_;
    std::optional<concurrencykit::ChangeObservers::Token> token_;
    std::optional<std::string> shownSession_;
    QPointer<OnboardingView> view_;
    std::shared_ptr<windowsystem::ManagedWindow> managed_;
    bool shown_ = false;
};

// The scene of the onboarding window: its factory for the application's
// window list, and the presenter that follows the surface's request.
class OnboardingScene {
public:
    // `surface`: the window coordinator's; none makes an empty window and never presents.
    OnboardingScene(QString title, std::shared_ptr<OnboardingSurface> surface);
    ~OnboardingScene();
    OnboardingScene(const OnboardingScene&) = delete;
    OnboardingScene& operator=(const OnboardingScene&) = delete;

    const QString& title() const noexcept { return title_; }
    windowmanagement::AppWindowFactory factory() const;
    // From now on a new request opens or raises the window in `windows`, none closes it.
    void present(std::weak_ptr<windowmanagement::AppWindows> windows);

private:
    QString title_;
    std::shared_ptr<OnboardingSurface> surface_;
    // The queued presenter updates go with the scene.
    std::unique_ptr<QObject> context_;
    std::unique_ptr<windowmanagement::WindowPresenter> presenter_;
    std::optional<concurrencykit::ChangeObservers::Token> token_;
};

// The application's first shown top-level window named `id`, as the window
// layer drives it; none when there is none.
std::shared_ptr<windowsystem::ManagedWindow> findShownWindow(std::string_view id);

}  // namespace lumora::onboarding
