/*
 * Plays a video in a frameless window over the whole screen and calls back once when it ends,
 * fails or is skipped. VideoStepView only starts and stops this: showing it calls present() on its
 * controller, hiding it calls tearDown(). The controller owns the player and the window; the skip
 * button and the player's reports lead to advance(), which runs the callback a single time.
 * tearDown() alone closes without calling back, so a hidden step can be presented again with a new
 * player. The controller must be held by a shared_ptr, since its handlers reach it through weak
 * pointers.
 */
#include "Onboarding/widgets/VideoStep.h"

#include <QGuiApplication>
#include <QMediaPlayer>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include "Core/Analytics/AnalyticsScreens.h"
#include "FernhollowLogger/Logger.h"
#include "HTTP/LoggableURL.h"
#include "Onboarding/OnboardingStrings.h"
#include "UI/Palette.h"
#include "UI/video/AspectFillVideoView.h"
#include "UI/video/VideoViewModel.h"
#include "UI/widgets/Colors.h"
#include "UIComponents/widgets/Shapes.h"
#include "UIComponents/widgets/SystemFont.h"
#include "WindowSystem/WindowLevels.h"
#include "UIComponents/widgets/QtManagedWindow.h"

namespace lumora::onboarding {

namespace videostep {

// Created on first use, so it does not depend on the order in which static objects are set up.
const fernhollowlogger::Logger& logger() {
    static const fernhollowlogger::Logger instance("onboarding.video");
    return instance;
}

// Stationary, ignored by the window cycle, auxiliary to full-screen spaces.
constexpr std::uint32_t overlayCollectionBehavior = 336;

class VideoViewModelPlayer final : public OverlayPlayer {
public:
    explicit VideoViewModelPlayer(const std::string& url)
        : model_(ui::VideoViewModel::Item::address(QUrl(QString::fromStdString(url))),
                 ui::VideoViewModel::Options{.loops = false, .pausesWhenInactive = false}) {
        model_.setMuted(false);
        // The handlers look up the OverlayPlayer callbacks when they run, not now, because the
        // controller assigns those only after it has the player.
        model_.onPlayedToEnd = [this] {
            if (onPlayedToEnd) onPlayedToEnd();
        };
        model_.onFailedToPlayToEnd = [this] {
            if (onFailedToPlayToEnd) onFailedToPlayToEnd();
        };
        model_.onFailed = [this](const std::string& description) {
            if (onFailed) onFailed(description);
        };
    }

    void play() override { model_.play(); }
    void pause() override { model_.pause(); }
    QWidget* makeSurface(QWidget* parent) override {
        auto* view = new ui::PlayerView(parent);
        view->setAspectFit(true);
        // A media player has one video output, so a second surface would take the picture from the
        // first. The sink comes from the view, hence the rule in tearDown() that the player goes
        // before the window.
        model_.player()->setVideoSink(view->sink());
        return view;
    }

private:
    ui::VideoViewModel model_;
};

}  // namespace videostep

std::unique_ptr<OverlayPlayer> makeVideoViewModelPlayer(const std::string& url) {
    return std::make_unique<videostep::VideoViewModelPlayer>(url);
}

SkipIntroButton::SkipIntroButton(std::function<void()> action, QWidget* parent) : QAbstractButton(parent) {
    setFont(uicomponents::tracked(uicomponents::systemFont(16, QFont::DemiBold), -0.43));
    setText(QString::fromStdString(onboardingText("onboarding__video__skip_intro").resolved()));
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    // An empty action stays unconnected, since calling an empty std::function throws.
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

QSize SkipIntroButton::sizeHint() const {
    // Leaves 17 on each side of the text. Rounding up keeps its last fraction of a pixel: a text
    // 80.3 wide gives 81 + 34 = 115.
    return {static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + 34, 48};
}

bool SkipIntroButton::hitButton(const QPoint& position) const {
    return uicomponents::capsule(QRectF(rect())).contains(position);
}

void SkipIntroButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline lies inside the shape.
    painter.setPen(QPen(ui::qColor(ui::Color::Fill::strong), 1));
    // A pen 1 wide covers half a pixel on each side of the path, so an inset of 0.5 keeps the
    // whole stroke within the widget.
    painter.drawPath(uicomponents::capsule(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)));
    painter.setFont(font());
    painter.setPen(ui::qColor(ui::Color::Label::primary));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

VideoOverlayView::VideoOverlayView(OverlayPlayer& player, std::function<void()> onSkip, QWidget* parent)
    : QWidget(parent), surface_(player.makeSurface(this)), skip_(new SkipIntroButton(std::move(onSkip), this)) {
    // Gives the overlay an opaque black backing, also when the player supplies no surface.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    // The surface fills the whole view, so the button has to sit above it to be seen and clicked.
    skip_->raise();
}

void VideoOverlayView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (surface_) surface_->setGeometry(rect());
    const QSize button = skip_->sizeHint();
    // Keeps 40 free to the right and below: in a 1920 × 1080 view a button of 115 × 48 lands at
    // 1765, 992.
    skip_->setGeometry(width() - 40 - button.width(), height() - 40 - button.height(), button.width(), button.height());
}

VideoOverlayController::VideoOverlayController(OverlayPlayerFactory makePlayer) : makePlayer_(std::move(makePlayer)) {}

VideoOverlayController::~VideoOverlayController() { tearDown(); }

void VideoOverlayController::present(std::optional<std::string> url, std::function<void()> onAdvance, QScreen* screen) {
    // Set before the check, so another call while the window is up only replaces the callback.
    // After a finished run didAdvance_ stays true and no window opens again.
    onAdvance_ = std::move(onAdvance);
    if (didAdvance_ || window_) return;
    if (!url) {
        videostep::logger().error([] { return std::string("no playable onboarding video source; advancing past video step"); });
        advance();
        return;
    }
    // Signed media links carry tokens in their query: only the loggable part is written.
    const auto shown = http::loggableURL(*url);
    videostep::logger().info([&] { return "onboarding video url=" + shown; });
    player_ = makePlayer_(*url);

    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty()) screen = QGuiApplication::screens().first();
    if (!screen) {
        videostep::logger().error([] { return std::string("no NSScreen available for overlay; advancing past video step"); });
        // The player already exists here; advance() releases it through tearDown().
        advance();
        return;
    }

    // The handlers below are stored in the player and the window, which this controller owns; a
    // strong pointer in them would form a cycle and keep the controller alive.
    std::weak_ptr<VideoOverlayController> weak = weak_from_this();
    auto advanceWeakly = [weak] {
        if (auto self = weak.lock()) self->advance();
    };
    auto* window = new QWidget(nullptr, Qt::FramelessWindowHint);
    // Closing must not delete the window, because tearDown() still hides it and deletes it later.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setGeometry(screen->geometry());
    view_ = new VideoOverlayView(*player_, advanceWeakly, window);
    view_->setGeometry(window->rect());
    managed_ = windowsystem::QtManagedWindow::make(window);
    managed_->setLevel(windowsystem::windowlevel::screenSaver);
    managed_->setHasShadow(false);
    managed_->setCollectionBehavior(videostep::overlayCollectionBehavior);
    // Linux has no presentation options to hide a dock or menu bar: the
    // overlay covering the screen's whole geometry, panels included, stands in.
    window->setGeometry(screen->geometry());
    window->show();
    window->raise();
    window->activateWindow();
    window_ = window;

    // Used only for comparison, never dereferenced. tearDown() leaves player_ null, so a report
    // that arrives after it does nothing.
    const OverlayPlayer* playing = player_.get();
    auto advanceIfCurrent = [weak, playing] {
        if (auto self = weak.lock(); self && self->player_.get() == playing) self->advance();
    };
    player_->onPlayedToEnd = advanceIfCurrent;
    player_->onFailedToPlayToEnd = advanceIfCurrent;
    player_->onFailed = [weak, playing](const std::string& description) {
        // Waits for a later turn of the event loop, so the teardown does not run inside the
        // player's failure report. The checks belong inside the timer, as the step may be hidden
        // in the meantime.
        QTimer::singleShot(0, [weak, playing, description] {
            auto self = weak.lock();
            if (!self || self->player_.get() != playing) return;
            videostep::logger().error(
                [&] { return "onboarding video failed to load; advancing past video step: " + description; });
            self->advance();
        });
    };
    // Started last, so a report raised during play() already finds its handler.
    player_->play();
}

void VideoOverlayController::advance() {
    if (didAdvance_) return;
    // Set before the teardown, so a skip click and the video's end close together still give one
    // callback.
    didAdvance_ = true;
    // Moved out first because tearDown() clears onAdvance_.
    auto callback = std::move(onAdvance_);
    tearDown();
    // Runs last, with no member used after it, as the callback may lead to this controller's
    // release.
    if (callback) callback();
}

// Can run repeatedly: the first call leaves the pointers null, and later ones find nothing to do.
// didAdvance_ is not touched, so only advance() marks the step as done.
void VideoOverlayController::tearDown() {
    // The reports stay set (one of them may be running now); they act only
    // while their player is the controller's current one.
    if (player_) player_->pause();
    managed_.reset();
    if (window_) window_->hide();
    // The end or failure report may come from inside the player's own signal:
    // the player and the window (which holds its picture) go once control is
    // back in the event loop, the player first.
    if (player_) {
        // An empty object that holds the player until its own deferred deletion: when it is
        // destroyed its connection goes, and with it the last reference. A shared_ptr keeps the
        // lambda copyable.
        auto* bin = new QObject;
        QObject::connect(bin, &QObject::destroyed, [released = std::shared_ptr<OverlayPlayer>(std::move(player_))] {});
        bin->deleteLater();
    }
    // Posted after the bin; deferred deletions are handled in the order they were posted.
    if (window_) window_->deleteLater();
    window_ = nullptr;
    view_ = nullptr;
    onAdvance_ = nullptr;
}

VideoStepView::VideoStepView(std::optional<std::string> videoURL, std::function<void()> onAdvance,
                             OverlayPlayerFactory makePlayer, QWidget* parent)
    : QWidget(parent),
      videoURL_(std::move(videoURL)),
      onAdvance_(std::move(onAdvance)),
      makePlayer_(std::move(makePlayer)),
      tracking_(core::AnalyticsScreens::onboardingVideo) {
    setAttribute(Qt::WA_TranslucentBackground);
}

VideoStepView::~VideoStepView() {
    // Takes the overlay down now, even if a running report still holds the controller.
    if (controller_) controller_->tearDown();
}

// Made on first use and kept for the view's life, so its didAdvance_ remembers across hides and
// shows that the step is done.
VideoOverlayController& VideoStepView::controller() {
    if (!controller_) controller_ = std::make_shared<VideoOverlayController>(makePlayer_);
    return *controller_;
}

void VideoStepView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    tracking_.viewDidAppear();
    QWidget* host = window();
    // The address and the callback are passed as copies, since a later show needs them again.
    // Without a native window no screen is given, and present() picks one.
    controller().present(videoURL_, onAdvance_, host && host->windowHandle() ? host->screen() : nullptr);
}

void VideoStepView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    tracking_.viewDidDisappear();
    // Stops the video without calling back. When the hide is itself a result of advancing, there
    // is nothing left to take down.
    if (controller_) controller_->tearDown();
}

}  // namespace lumora::onboarding
