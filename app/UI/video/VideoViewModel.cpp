/*
 * Wraps one QMediaPlayer around one item. The constructor connects the player's signals before it
 * loads the source, so started_ follows the status from the beginning. Loading does not start
 * playback: the owner calls play(), and calls it again after a pause on inactivity.
 */
#include "UI/video/VideoViewModel.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QGuiApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QMediaPlayer>

#include "ConcurrencyKit/MainThread.h"

namespace lumora::ui {

VideoViewModel::VideoViewModel(Item item, Options options)
    : item_(std::move(item)), player_(std::make_unique<QMediaPlayer>()) {
    concurrencykit::assertMainThread();
    player_->setLoops(options.loops ? QMediaPlayer::Infinite : 1);
    QObject::connect(player_.get(), &QMediaPlayer::mediaStatusChanged, player_.get(), [this](QMediaPlayer::MediaStatus status) {
        // Stays true once buffering has been seen, so later errors go to onFailedToPlayToEnd and
        // earlier ones to onFailed.
        if (status == QMediaPlayer::BufferedMedia || status == QMediaPlayer::BufferingMedia) started_ = true;
        if (status == QMediaPlayer::EndOfMedia && onPlayedToEnd) onPlayedToEnd();
    });
    QObject::connect(player_.get(), &QMediaPlayer::errorOccurred, player_.get(),
                     [this](QMediaPlayer::Error, const QString& text) {
                         if (started_) {
                             if (onFailedToPlayToEnd) onFailedToPlayToEnd();
                         } else if (onFailed) {
                             onFailed(text.isEmpty() ? std::string("unknown error") : text.toStdString());
                         }
                     });
    if (item_.isAddress()) {
        player_->setSource(item_.url);
    } else {
        player_->setSourceDevice(item_.device, item_.url);
    }
    // In the background the clip pauses; whoever shows it resumes it.
    if (qApp != nullptr && options.pausesWhenInactive) {
        // The player is the connection's context, so the lambda cannot run with its pointer once
        // the player is gone.
        QObject::connect(qApp, &QGuiApplication::applicationStateChanged, player_.get(),
                         [player = player_.get()](Qt::ApplicationState state) {
                             if (state != Qt::ApplicationActive) player->pause();
                         });
    }
}

// The video output is detached here because the sink belongs to the view, not to this model.
VideoViewModel::~VideoViewModel() {
    player_->stop();
    player_->setVideoOutput(nullptr);
}

// The wish is kept even when no output could be made, and the next unmute looks for a device
// again.
void VideoViewModel::setMuted(bool muted) {
    muted_ = muted;
    // Without an audio device the picture plays alone.
    if (!muted && !audio_ && !QMediaDevices::audioOutputs().isEmpty()) {
        audio_ = std::make_unique<QAudioOutput>();
        player_->setAudioOutput(audio_.get());
    }
    if (audio_) audio_->setMuted(muted);
}

void VideoViewModel::play() { player_->play(); }

void VideoViewModel::pause() { player_->pause(); }

}  // namespace lumora::ui
