#pragma once

// One looping video by address, scaled to fill its frame keeping its aspect
// ratio (callers clip it to their shape), optionally muted, playing only
// while the caller wants it and the application is active. A clip that is
// not a local file stays transparent until its first frame and then fades in
// (0.2 s ease-out); a local file or a compiled-in clip shows at once. Only a different address
// rebuilds the player; mute, the play wish and the application state are
// reapplied on every update. A clip that fails stays clear, with one warning.
//
// Main thread. Frames come from a QVideoSink and reach the view as
// main-thread jobs that are dropped once the view is gone.

#include <QImage>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "UI/video/VideoViewModel.h"
#include "UIComponents/Animation.h"
#include "UIComponents/widgets/AnimationDriver.h"

class QVideoSink;
class QVideoFrame;

namespace lumora::ui {

// The view's playback: the model, the address it was made for, and whether
// it waits for its first frame to fade in.
struct PlayerLayerPlayback {
    std::unique_ptr<VideoViewModel> viewModel;
    std::optional<QUrl> currentURL;
    bool fading = false;
};

// Paints the newest frame of its sink aspect-fill (or aspect-fit, letter-boxed),
// at the painted opacity.
class PlayerView : public QWidget {
public:
    explicit PlayerView(QWidget* parent = nullptr);
    ~PlayerView() override;

    PlayerLayerPlayback& playback() noexcept { return playback_; }
    const PlayerLayerPlayback& playback() const noexcept { return playback_; }
    QVideoSink* sink() const noexcept { return sink_; }

    // The opacity the frames are painted at now.
    qreal opacity() const;
    void setOpacityNow(qreal opacity);
    void fadeIn();
    bool isFading() const;
    bool hasFrame() const noexcept { return !frame_.isNull(); }
    void clearFrame();
    std::uint64_t framesShown() const noexcept { return framesShown_; }
    void setAspectFit(bool fit) { aspectFit_ = fit; }

    // Called once per frame on the main thread.
    std::function<void()> onFrame;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void show(const QVideoFrame& frame);
    PlayerLayerPlayback playback_;
    QVideoSink* sink_;
    QImage frame_;
    std::uint64_t framesShown_ = 0;
    bool aspectFit_ = false;
    uicomponents::AnimatedValue opacity_{1};
    uicomponents::AnimationDriver driver_{this};
};

class AspectFillVideoView : public QWidget {
public:
    // Builds the item for an address; the default plays the address itself.
    using PlayerItemFactory = std::function<VideoViewModel::Item(const QUrl&)>;

    explicit AspectFillVideoView(QWidget* parent = nullptr);
    ~AspectFillVideoView() override;

    // The configuration step: run on every change of the inputs.
    void configure(std::optional<QUrl> url, bool isMuted, bool isActive, PlayerItemFactory playerItem = {});

    PlayerView* playerView() const noexcept { return playerView_; }
    VideoViewModel* viewModel() const { return playerView_->playback().viewModel.get(); }
    // Whether the application counts as active; the application's state unless a test says otherwise.
    bool isSceneActive() const;
    void setSceneActiveForTesting(std::optional<bool> active);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void apply();
    void teardown();
    PlayerView* playerView_;
    std::optional<QUrl> url_;
    bool isMuted_ = true;
    bool isActive_ = false;
    PlayerItemFactory playerItem_;
    std::optional<bool> sceneOverride_;
};

}  // namespace lumora::ui
