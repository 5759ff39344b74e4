/*
 * Connects a test-sound player to the audio engine and hands view models the operations they need.
 * The player's callback feeds a stream made in the constructor; start() attaches the player's
 * source to the engine and moves that stream into a main-executor task that stops the player on
 * `finished`. The two tokens undo those steps on destruction. View models capture the engine and
 * player directly, so they don't keep the controller alive.
 */
#include "Settings/AudioSettingsController.h"

#include "AudioEngine/AudioEngine.h"
#include "AudioEngine/AudioPlayer.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Analytics/SettingsAnalytics.h"
#include "Settings/AudioSettingsViewModel.h"

namespace lumora::settings {

namespace ck = concurrencykit;
using audioengine::AudioPlayer;
using audioengine::PlayerState;

// The player's state changes, newest only, until the end watcher takes
// them: the producer lives only in the player's callback.
struct AudioSettingsController::States {
    ck::AsyncStream<PlayerState> stream;
};

namespace audiosettingscontroller {

// A `finished` taken late, after a new test began, finds the player playing
// again and is ignored.
ck::Task<void> stopAfterEachTest(std::shared_ptr<AudioPlayer> player, ck::AsyncStream<PlayerState> states) {
    // This task owns the player, whose callback owns the stream's producer, so dropping outside
    // references alone doesn't end the loop; the cancel held in testSoundEndToken_ does.
    while (auto state = co_await states.next()) {
        if (*state == PlayerState::finished && player->state() == PlayerState::finished) player->stop();
    }
}

}  // namespace audiosettingscontroller

const std::string& testSoundURL() {
    static const std::string url = "file:///usr/share/sounds/freedesktop/stereo/audio-volume-change.oga";
    return url;
}

std::shared_ptr<AudioSettingsController> AudioSettingsController::make(std::shared_ptr<audioengine::AudioEngine> engine,
                                                                       std::string soundURL) {
    return std::make_shared<AudioSettingsController>(Private{}, std::move(engine), std::move(soundURL));
}

AudioSettingsController::AudioSettingsController(Private, std::shared_ptr<audioengine::AudioEngine> engine, std::string soundURL)
    : engine_(std::move(engine)), soundURL_(std::move(soundURL)) {
    concurrencykit::assertMainThread();
    // One slot is enough because only `finished` matters: if a newer state replaces it before the
    // watcher runs, the player has already moved on and needs no stop.
    auto [stream, continuation] = ck::makeStream<PlayerState>(ck::BufferingPolicy::bufferingNewest(1));
    // The callback captures the continuation and not `this`, because a view model can keep the
    // player alive longer than the controller.
    testSound_ = std::make_shared<AudioPlayer>(
        "test sound", audioengine::PlayerStateBlock<PlayerState>{[continuation](PlayerState state) { continuation.yield(state); }});
    states_ = std::make_shared<States>(States{std::move(stream)});
}

AudioSettingsController::~AudioSettingsController() {
    states_.reset();
    testSoundToken_.release();
    testSoundEndToken_.release();
}

void AudioSettingsController::start() {
    // The stream can be moved out only once, so a repeated call must return here while the source
    // is attached.
    if (testSoundToken_.isHeld() || !states_) return;
    testSoundToken_ = ck::Token(engine_->addSource(testSound_->source()));
    auto watcher = ck::spawn(ck::mainExecutor(),
                             audiosettingscontroller::stopAfterEachTest(testSound_, std::move(states_->stream)),
                             {.name = "AudioSettings.testSoundEnd"});
    // The lambda keeps its own copy of the task handle, so releasing the token can cancel the
    // watcher after start() has returned.
    testSoundEndToken_ = ck::Token([watcher] { watcher.cancel(); });
}

std::shared_ptr<AudioSettingsViewModel> AudioSettingsController::makeViewModel(
    std::shared_ptr<core::SettingsAnalyticsProtocol> analytics) {
    // A local copy lets the lambdas below capture the engine by value instead of `this`, so they
    // stay usable after the controller is gone.
    auto engine = engine_;
    AudioSettingsViewModel::Dependency dependency{
        .deviceStates = [engine] { return engine->deviceManager().deviceUpdates(); },
        .outputVolumes = [engine] { return engine->deviceManager().volumeUpdates(AudioPort::output); },
        .select = [engine](std::optional<AudioDevice> device, AudioPort port) {
            engine->deviceManager().select(std::move(device), port);
        },
        .setOutputVolume = [engine](float level) { engine->deviceManager().setVolume(level, AudioPort::output); },
        .playTestSound = [player = testSound_, url = soundURL_] { playTestSound(*player, url); },
    };
    if (!analytics) analytics = std::make_shared<core::SettingsAnalyticsProvider>();
    return AudioSettingsViewModel::make(std::move(dependency), std::move(analytics));
}

// Static and given its player, so the view model's operation can call it without a controller.
void AudioSettingsController::playTestSound(AudioPlayer& player, const std::string& url) {
    player.play(url, false);
    player.resume();
}

}  // namespace lumora::settings
