#include "UI/video/VideoViewModel.h"

#include <QAudioOutput>
#include <QGuiApplication>
#include <QIODevice>
#include <QMediaPlayer>

namespace lumora::ui {

VideoViewModel::VideoViewModel(Item item) : item_(std::move(item)), player_(std::make_unique<QMediaPlayer>()) {
    player_->setLoops(QMediaPlayer::Infinite);
    if (item_.isAddress()) {
        player_->setSource(item_.url);
    } else {
        player_->setSourceDevice(item_.device, item_.url);
    }
    // In the background the clip pauses; whoever shows it resumes it.
    if (qApp != nullptr) {
        QObject::connect(qApp, &QGuiApplication::applicationStateChanged, player_.get(),
                         [player = player_.get()](Qt::ApplicationState state) {
                             if (state != Qt::ApplicationActive) player->pause();
                         });
    }
}

VideoViewModel::~VideoViewModel() {
    player_->stop();
    player_->setVideoOutput(nullptr);
}

void VideoViewModel::setMuted(bool muted) {
    muted_ = muted;
    if (!muted && !audio_) {
        audio_ = std::make_unique<QAudioOutput>();
        player_->setAudioOutput(audio_.get());
    }
    if (audio_) audio_->setMuted(muted);
}

void VideoViewModel::play() { player_->play(); }

void VideoViewModel::pause() { player_->pause(); }

}  // namespace lumora::ui
