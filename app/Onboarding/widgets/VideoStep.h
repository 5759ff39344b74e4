#pragma once

// The intro video step's views: the transparent step view inside the
// onboarding window, and the overlay it presents: a borderless black window
// over the whole screen at the screen-saver level, playing the clip with a
// skip button, which moves the flow on once when the clip ends, fails or is
// skipped. Main thread.

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Analytics/ScreenTrackingModifier.h"

class QScreen;

namespace lumora::windowsystem {
class QtManagedWindow;
}

namespace lumora::onboarding {

// What the overlay plays: the UI kit's VideoViewModel in the application, a
// scripted stand-in in the controller's tests.
class OverlayPlayer {
public:
    virtual ~OverlayPlayer() = default;
    virtual void play() = 0;
    virtual void pause() = 0;
    // The picture, made once, owned by `parent`.
    virtual QWidget* makeSurface(QWidget* parent) = 0;

    std::function<void()> onPlayedToEnd;
    std::function<void()> onFailedToPlayToEnd;
    std::function<void(const std::string& description)> onFailed;
};

using OverlayPlayerFactory = std::function<std::unique_ptr<OverlayPlayer>(const std::string& url)>;

// Sound on, played once, playing on while inactive, aspect-fit.
std::unique_ptr<OverlayPlayer> makeVideoViewModelPlayer(const std::string& url);

// An outlined capsule with "Skip intro"; no fill.
class SkipIntroButton : public QAbstractButton {
public:
    explicit SkipIntroButton(std::function<void()> action, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;
};

// Black, the picture over it, the skip button 40 from the bottom and trailing edges.
class VideoOverlayView : public QWidget {
public:
    VideoOverlayView(OverlayPlayer& player, std::function<void()> onSkip, QWidget* parent = nullptr);
    SkipIntroButton* skipButton() const noexcept { return skip_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* surface_;
    SkipIntroButton* skip_;
};

class VideoOverlayController : public std::enable_shared_from_this<VideoOverlayController> {
public:
    explicit VideoOverlayController(OverlayPlayerFactory makePlayer = makeVideoViewModelPlayer);
    ~VideoOverlayController();

    // Shows the overlay on `screen` (else the primary, else the first
    // screen) unless it is shown or the step is over; advances at once
    // without an address or a screen.
    void present(std::optional<std::string> url, std::function<void()> onAdvance, QScreen* screen);
    // Removes what the overlay put in place, without advancing.
    void tearDown();
    // The one way the step ends; once only.
    void advance();

    bool didAdvance() const noexcept { return didAdvance_; }
    QWidget* window() const noexcept { return window_; }
    VideoOverlayView* overlayView() const noexcept { return view_; }

private:
    OverlayPlayerFactory makePlayer_;
    QPointer<QWidget> window_;
    QPointer<VideoOverlayView> view_;
    std::shared_ptr<windowsystem::QtManagedWindow> managed_;
    std::unique_ptr<OverlayPlayer> player_;
    std::function<void()> onAdvance_;
    bool didAdvance_ = false;
};

// Transparent; presents its controller's overlay each time it is shown in a
// window, and tears it down when hidden.
class VideoStepView : public QWidget {
public:
    VideoStepView(std::optional<std::string> videoURL, std::function<void()> onAdvance,
                  OverlayPlayerFactory makePlayer = makeVideoViewModelPlayer, QWidget* parent = nullptr);
    ~VideoStepView() override;

    VideoOverlayController& controller();
    const analytics::ScreenTrackingModifier& tracking() const noexcept { return tracking_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::optional<std::string> videoURL_;
    std::function<void()> onAdvance_;
    OverlayPlayerFactory makePlayer_;
    std::shared_ptr<VideoOverlayController> controller_;
    analytics::ScreenTrackingModifier tracking_;
};

}  // namespace lumora::onboarding
