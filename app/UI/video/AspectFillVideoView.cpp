/*
 * Plays one clip by its address and paints its frames scaled over the widget. AspectFillVideoView
 * stores the caller's inputs in configure(), and apply() brings the player into line with them; a
 * change of the application's state runs apply() again. Frames go from the player to the sink that
 * PlayerView owns, through show() into an image, and to the screen in paintEvent(). Both classes
 * share one PlayerLayerPlayback: apply() fills it, and show() reads its fading flag to start the
 * fade.
 */
#include "UI/video/AspectFillVideoView.h"

#include <QGuiApplication>
#include <QMediaPlayer>
#include <QPainter>
#include <QVideoFrame>
#include <QVideoSink>

#include "ConcurrencyKit/MainThread.h"
#include "FernhollowLogger/Logger.h"
#include "FernhollowLogger/UntrustedText.h"
#include "HTTP/LoggableURL.h"

namespace lumora::ui {

namespace uic = uicomponents;

namespace video_view {
const fernhollowlogger::Logger& log() {
    static const fernhollowlogger::Logger logger("Video");
    return logger;
}
constexpr double kFadeInSeconds = 0.2;
}  // namespace video_view

PlayerView::PlayerView(QWidget* parent) : QWidget(parent), sink_(new QVideoSink(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Frames arrive on the media backend's thread; the connection's context
    // makes each one a job on this view's thread, dropped once the view is gone.
    connect(sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) { show(frame); });
}

// The player goes first, while the sink it draws into still exists: the sink is a child object,
// deleted only by the QWidget destructor after this body.
PlayerView::~PlayerView() {
    if (playback_.viewModel) playback_.viewModel->pause();
    playback_.viewModel.reset();
}

qreal PlayerView::opacity() const { return opacity_.value(driver_.now()); }

void PlayerView::setOpacityNow(qreal opacity) {
    opacity_.setImmediately(opacity);
    driver_.stop();
    update();
}

// No opacity is stored per tick: the driver runs while the curve is animating, and paintEvent()
// asks opacity() for the value at that moment.
void PlayerView::fadeIn() {
    opacity_.setImmediately(0);
    opacity_.animateTo(1, uic::Curve::easeOut(video_view::kFadeInSeconds), driver_.now());
    driver_.run([this](uic::FrameTicker::Instant now) { return opacity_.isAnimating(now); });
}

bool PlayerView::isFading() const { return opacity_.isAnimating(driver_.now()); }

void PlayerView::clearFrame() {
    frame_ = QImage();
    update();
}

// An invalid or unconvertible frame leaves the last picture up, and one that arrives after the
// model was released is dropped, so a cleared view stays clear.
void PlayerView::show(const QVideoFrame& frame) {
    if (!frame.isValid() || !playback_.viewModel) return;
    QImage image = frame.toImage();
    if (image.isNull()) return;
    frame_ = std::move(image);
    ++framesShown_;
    // Ready for display: the first frame of an address that waits for it fades in, once.
    if (playback_.fading) {
        // Cleared before the fade starts, so the following frames do not restart it from 0.
        playback_.fading = false;
        fadeIn();
    }
    update();
    if (onFrame) onFrame();
}

void PlayerView::paintEvent(QPaintEvent*) {
    if (frame_.isNull() || width() <= 0 || height() <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(opacity());
    // A 1920 × 1080 frame in a 128 × 128 view becomes about 227.6 × 128 and starts at x = -49.8,
    // so both sides are cut; with aspectFit_ it becomes 128 × 72 and starts at y = 28.
    const QSizeF filled = QSizeF(frame_.size()).scaled(QSizeF(size()), aspectFit_ ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
    painter.setClipRect(rect());
    painter.drawImage(QRectF(QPointF((width() - filled.width()) / 2, (height() - filled.height()) / 2), filled), frame_);
}

AspectFillVideoView::AspectFillVideoView(QWidget* parent) : QWidget(parent), playerView_(new PlayerView(this)) {
    concurrencykit::assertMainThread();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (qApp != nullptr) {
        connect(qApp, &QGuiApplication::applicationStateChanged, this, [this] { apply(); });
    }
}

AspectFillVideoView::~AspectFillVideoView() { teardown(); }

bool AspectFillVideoView::isSceneActive() const {
    if (sceneOverride_) return *sceneOverride_;
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void AspectFillVideoView::setSceneActiveForTesting(std::optional<bool> active) {
    sceneOverride_ = active;
    apply();
}

void AspectFillVideoView::resizeEvent(QResizeEvent*) { playerView_->setGeometry(rect()); }

void AspectFillVideoView::configure(std::optional<QUrl> url, bool isMuted, bool isActive, PlayerItemFactory playerItem) {
    // An empty address counts as none, so apply() releases the player.
    if (url && url->isEmpty()) url.reset();
    url_ = std::move(url);
    isMuted_ = isMuted;
    isActive_ = isActive;
    playerItem_ = std::move(playerItem);
    apply();
}

void AspectFillVideoView::apply() {
    PlayerLayerPlayback& playback = playerView_->playback();
    // The item factory is asked only inside this branch, so a new factory with an unchanged
    // address leaves the running player as it is.
    if (url_ != playback.currentURL) {
        playback.currentURL = url_;
        playback.viewModel.reset();
        playback.fading = false;
        playerView_->clearFrame();
        if (url_) {
            VideoViewModel::Item item = playerItem_ ? playerItem_(*url_) : VideoViewModel::Item::address(*url_);
            const bool address = item.isAddress();
            const QUrl shown = item.url;
            playback.viewModel = std::make_unique<VideoViewModel>(std::move(item));
            QMediaPlayer* player = playback.viewModel->player();
            player->setVideoSink(playerView_->sink());
            // One warning per clip; the view stays clear.
            auto warned = std::make_shared<bool>(false);
            connect(player, &QMediaPlayer::errorOccurred, playerView_, [shown, warned](QMediaPlayer::Error, const QString& text) {
                if (*warned) return;
                *warned = true;
                video_view::log().warning([&] {
                    return "video " + http::loggableURL(shown.toString().toStdString()) + " failed: " + fernhollowlogger::untrusted(text.toStdString());
                });
            });
            // An address that is not a local file waits for its first frame;
            // anything else (a compiled-in clip is as local as a file) shows at once.
            playback.fading = address && !shown.isLocalFile() && shown.scheme() != QLatin1String("qrc");
        }
        // Without an address fading is false, so the view ends opaque but empty. This also ends a
        // fade still running for the previous address.
        playerView_->setOpacityNow(playback.fading ? 0 : 1);
    }
    if (!playback.viewModel) return;
    playback.viewModel->setMuted(isMuted_);
    // The model pauses itself when the application goes inactive but does not resume; the play()
    // here does that.
    if (isActive_ && isSceneActive()) {
        playback.viewModel->play();
    } else {
        playback.viewModel->pause();
    }
}

// Runs from the destructor while playerView_ is still alive, as child widgets are deleted after
// it.
void AspectFillVideoView::teardown() {
    PlayerLayerPlayback& playback = playerView_->playback();
    if (playback.viewModel) playback.viewModel->pause();
    playback.viewModel.reset();
    playback.fading = false;
    playback.currentURL.reset();
}

}  // namespace lumora::ui
