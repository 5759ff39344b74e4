#pragma once

// The project's one small player: made from one item (an address, or a
// device such as the media cache's streaming item), muted by default,
// looping for ever, and paused while the application is inactive. Releasing
// it releases the player, which ends playback. Every video uses this type;
// later options (sound on, played once, no pause while inactive, end and
// failure reports) are added here, never as a second player.
//
// Main thread.

#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <string>

class QAudioOutput;
class QIODevice;
class QMediaPlayer;

namespace lumora::ui {

class VideoViewModel {
public:
    struct Item {
        QUrl url;                    // the address, or the device's name for the backend
        QPointer<QIODevice> device;  // set for a device item; owned by the caller
        static Item address(QUrl url) { return {std::move(url), nullptr}; }
        static Item fromDevice(QIODevice* device, QUrl name = {}) { return {std::move(name), device}; }
        bool isAddress() const { return device.isNull(); }
    };

    struct Options {
        bool loops = true;               // false: played once
        bool pausesWhenInactive = true;  // false: plays on while another application is active
    };

    explicit VideoViewModel(Item item) : VideoViewModel(std::move(item), Options{}) {}
    VideoViewModel(Item item, Options options);
    ~VideoViewModel();
    VideoViewModel(const VideoViewModel&) = delete;
    VideoViewModel& operator=(const VideoViewModel&) = delete;

    QMediaPlayer* player() const noexcept { return player_.get(); }
    const Item& item() const noexcept { return item_; }

    void setMuted(bool muted);
    bool isMuted() const noexcept { return muted_; }
    void play();
    void pause();

    // Reports, on the main thread. The item played to its end (a looping
    // clip never ends); it failed after playback began; it failed before
    // (status failed), with the error's description or "unknown error".
    std::function<void()> onPlayedToEnd;
    std::function<void()> onFailedToPlayToEnd;
    std::function<void(const std::string& description)> onFailed;

private:
    Item item_;
    std::unique_ptr<QMediaPlayer> player_;
    // Made only when sound is first wanted, so a muted clip never opens an audio device.
    std::unique_ptr<QAudioOutput> audio_;
    bool muted_ = true;
    bool started_ = false;
};

}  // namespace lumora::ui
