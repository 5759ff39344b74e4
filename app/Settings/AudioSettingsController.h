#pragma once

// The settings window's bridge to the shared audio engine: it owns the test
// sound's player, keeps it mixed into the engine's output while it lives,
// stops the player once a test has played to its end, and builds the audio
// settings view model over the engine's device manager. The test sound is
// the desktop sound theme's volume-change sound. Main thread only.

#include <memory>
#include <string>

#include "ConcurrencyKit/Token.h"

namespace lumora::audioengine {
class AudioEngine;
class AudioPlayer;
}  // namespace lumora::audioengine
namespace lumora::core {
class SettingsAnalyticsProtocol;
}

namespace lumora::settings {

class AudioSettingsViewModel;

// "file:///usr/share/sounds/freedesktop/stereo/audio-volume-change.oga", made once.
const std::string& testSoundURL();

class AudioSettingsController : public std::enable_shared_from_this<AudioSettingsController> {
    struct Private {};

public:
    // `soundURL` is the test sound's file URL (a missing file is logged by
    // the player and nothing sounds). Nothing is attached yet.
    static std::shared_ptr<AudioSettingsController> make(std::shared_ptr<audioengine::AudioEngine> engine,
                                                         std::string soundURL = testSoundURL());
    AudioSettingsController(Private, std::shared_ptr<audioengine::AudioEngine> engine, std::string soundURL);
    // Detaches the player from the engine, then cancels the end watcher.
    ~AudioSettingsController();
    AudioSettingsController(const AudioSettingsController&) = delete;
    AudioSettingsController& operator=(const AudioSettingsController&) = delete;

    // Attaches the player and starts the task that stops it after a test ends. Once.
    void start();
    // A new view model over the engine's device manager, not started; its
    // test-sound operation holds the player, not the controller. Analytics
    // default to the process-wide sender.
    std::shared_ptr<AudioSettingsViewModel> makeViewModel(std::shared_ptr<core::SettingsAnalyticsProtocol> analytics = nullptr);
    // Plays `url` once from its start on `player`, restarting a test that still sounds.
    static void playTestSound(audioengine::AudioPlayer& player, const std::string& url);

    const std::shared_ptr<audioengine::AudioEngine>& engine() const noexcept { return engine_; }
    const std::shared_ptr<audioengine::AudioPlayer>& testSound() const noexcept { return testSound_; }

private:
    struct States;

    std::shared_ptr<audioengine::AudioEngine> engine_;
    std::string soundURL_;
    std::shared_ptr<States> states_;
    std::shared_ptr<audioengine::AudioPlayer> testSound_;
    concurrencykit::Token testSoundToken_;
    concurrencykit::Token testSoundEndToken_;
};

}  // namespace lumora::settings
