#pragma once

// The views of one character's messenger link: the connection screen (its
// content over a dark glowing background), the 44 x 44 link button and the
// toolbar button bound to a view model, the link-failure alert, and the
// window that shows the screen while a router's path ends in the messenger
// connection route.

#include <QAbstractButton>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Analytics/ScreenTrackingModifier.h"
#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/App/AppLaunchLink.h"
#include "Core/App/Router.h"
#include "CoreBase/StringTable.h"
#include "Core/Messenger/TelegramConnectionViewModel.h"
#include "UI/widgets/Buttons.h"
#include "UI/widgets/StatusViews.h"

class QLabel;
class QMessageBox;

namespace lumora::ui {

class AspectFillVideoView;

// The alert's texts, for places that show it outside these views.
namespace TelegramStrings {
const core::LocalizedText& errorTitle();
const core::LocalizedText& errorMessage();
}  // namespace TelegramStrings

// The link-failure alert: window-modal, plain text, one button that closes
// it; `onClose` runs when it closes (the owner resets its flag there).
QMessageBox* showTelegramConnectErrorAlert(QWidget* parent, std::function<void()> onClose);

// 44 x 44 in the kit's blur chrome without a tint: a progress ring while
// pending, else the chat symbol (with a plus while not linked). A press plays
// a light impact through the environment's haptic engine, then `onTap`.
class TelegramConnectionButton : public BlurButton {
public:
    TelegramConnectionButton(core::TelegramConnectionDisplayState state, std::function<void()> onTap,
                             QWidget* parent = nullptr);
    void setState(core::TelegramConnectionDisplayState state);
    core::TelegramConnectionDisplayState state() const noexcept { return state_; }
    // The symbol shown (empty while pending).
    QString symbolName() const;
    QSize sizeHint() const override { return {44, 44}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    core::TelegramConnectionDisplayState state_;
    std::function<void()> onTap_;
    InsiderLoaderView* ring_;
};

// The link button bound to a view model: shows its display state, runs its
// primary action, and follows the service while it is on screen (the
// observation ends when the button is hidden or goes).
class TelegramToolbarButton : public QWidget {
public:
    explicit TelegramToolbarButton(std::shared_ptr<core::TelegramConnectionViewModel> viewModel, QWidget* parent = nullptr);
    ~TelegramToolbarButton() override;
    TelegramConnectionButton* button() const noexcept { return button_; }
    bool isObserving() const noexcept { return observation_.has_value(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::shared_ptr<core::TelegramConnectionViewModel> viewModel_;
    TelegramConnectionButton* button_;
    concurrencykit::ChangeObservers::Token token_;
    std::optional<concurrencykit::TaskHandle<void>> observation_;
};

// The screen's white capsule: the chat symbol and "connect", or a progress
// ring and "open" while a link is pending; its accessible name is the text.
class TelegramConnectButton : public QAbstractButton {
public:
    explicit TelegramConnectButton(QWidget* parent = nullptr);
    void setConnecting(bool connecting);
    bool isConnecting() const noexcept { return connecting_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool connecting_ = false;
    InsiderLoaderView* ring_;
};

// The screen's content: the messenger icon, title and subtitle, the looping
// video (the compiled-in "tg_video", muted, playing while shown), the connect
// button and the footer, over the dark glowing background (its glow rendered
// and blurred once, never live).
class TelegramConnectionView : public QWidget {
public:
    TelegramConnectionView(std::string characterName, bool isConnecting, std::function<void()> onTapConnect,
                           QWidget* parent = nullptr);
    void setConnecting(bool connecting);
    TelegramConnectButton* connectButton() const noexcept { return connect_; }
    QLabel* titleLabel() const noexcept { return title_; }
    // Where the video goes (aspect 0.87, rounded 30).
    QRect videoRect() const noexcept { return video_; }
    AspectFillVideoView* videoView() const noexcept { return videoView_; }
    // The blurred glow, made once per device pixel ratio.
    static const QImage& glowImage(qreal devicePixelRatio);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void layoutContent();
    void configureVideo(bool playing);

    std::function<void()> onTapConnect_;
    AspectFillVideoView* videoView_;
    QLabel* icon_;
    QLabel* title_;
    QLabel* subtitle_;
    TelegramConnectButton* connect_;
    QLabel* footer_;
    QRect video_;
};

// The full screen for a view model: follows the service while shown, closes
// (`dismiss`) only when a pending link completes, and presents the alert
// while the view model's error flag is up.
class TelegramConnectionScreen : public QWidget {
public:
    TelegramConnectionScreen(std::shared_ptr<core::TelegramConnectionViewModel> viewModel, std::function<void()> dismiss,
                             QWidget* parent = nullptr);
    ~TelegramConnectionScreen() override;
    TelegramConnectionView* content() const noexcept { return content_; }
    QMessageBox* alert() const noexcept { return alert_; }
    bool isObserving() const noexcept { return observation_.has_value(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void displayStateChanged();
    void errorFlagChanged();

    std::shared_ptr<core::TelegramConnectionViewModel> viewModel_;
    std::function<void()> dismiss_;
    TelegramConnectionView* content_;
    core::TelegramConnectionDisplayState shown_;
    concurrencykit::ChangeObservers::Token displayToken_;
    concurrencykit::ChangeObservers::Token errorToken_;
    std::optional<concurrencykit::TaskHandle<void>> observation_;
    QPointer<QMessageBox> alert_;
};

// Shows the connection screen in a normal window of its own while the
// router's path ends in `telegramConnection`, reporting the screen to
// analytics while shown; the screen's dismiss or closing the window takes
// the route off the path.
class TelegramConnectionWindow : public QObject {
public:
    TelegramConnectionWindow(std::shared_ptr<core::Router<core::AppRoute>> router,
                             std::shared_ptr<core::TelegramConnectionViewModel> viewModel);
    ~TelegramConnectionWindow() override;
    // The window while shown, else null.
    QWidget* window() const noexcept { return window_; }
    TelegramConnectionScreen* screen() const noexcept { return screen_; }
    const analytics::ScreenTrackingModifier& tracking() const noexcept { return tracking_; }

private:
    void follow();
    void open();
    void closeWindow();
    void popRoute();

    std::shared_ptr<core::Router<core::AppRoute>> router_;
    std::shared_ptr<core::TelegramConnectionViewModel> viewModel_;
    concurrencykit::ChangeObservers::Token token_;
    QPointer<QWidget> window_;
    TelegramConnectionScreen* screen_ = nullptr;
    analytics::ScreenTrackingModifier tracking_;
};

}  // namespace lumora::ui
