/*
 * Keeps the on/off choice in a shared value backed by the user defaults and turns its updates into
 * player commands. `start` spawns `follow` on the main executor, and `apply` maps each value to
 * stop, resume or play. `preferenceToken_` also marks that the music is being followed: `setFile`
 * starts playback only while it is set, and `pause` and `stop` clear it.
 */
#include "Core/Activity/CharacterMusic.h"

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"

namespace lumora::core {

using namespace concurrencykit;

namespace {

bool storedChoice(const platform::UserDefaults& defaults) {
    const auto stored = defaults.object(CharacterMusicPreference::key);
    if (stored && stored->is<bool>()) return *stored->get<bool>();
    return true;  // absent or of another type: on
}

}  // namespace

CharacterMusicPreference::CharacterMusicPreference(std::shared_ptr<platform::UserDefaults> defaults)
    : defaults_(std::move(defaults)), stored_(Shared<bool>::make(storedChoice(*defaults_))) {}

void CharacterMusicPreference::setEnabled(bool enabled) {
    // Held over the comparison and both writes, so that racing setters leave the shared value and
    // the defaults with the same choice.
    std::lock_guard lock(writeMutex_);
    if (stored_->value() == enabled) return;
    stored_->setValue(enabled);
    defaults_->set(key, platform::DefaultsValue(enabled));
}

AsyncStream<bool> CharacterMusicPreference::updates() const { return stored_->makeStream(BufferingPolicy::bufferingNewest(1)); }

struct CharacterMusicPlayer::Private {};

std::shared_ptr<CharacterMusicPlayer> CharacterMusicPlayer::make(audioengine::AudioEngine& engine,
                                                                 std::shared_ptr<audioengine::AudioPlayer> player,
                                                                 std::shared_ptr<CharacterMusicPreference> preference) {
    return std::make_shared<CharacterMusicPlayer>(Private{}, engine, std::move(player), std::move(preference));
}

CharacterMusicPlayer::CharacterMusicPlayer(Private, audioengine::AudioEngine& engine,
                                           std::shared_ptr<audioengine::AudioPlayer> player,
                                           std::shared_ptr<CharacterMusicPreference> preference)
    : engine_(&engine), player_(std::move(player)), preference_(std::move(preference)) {
    concurrencykit::assertMainThread();
}

CharacterMusicPlayer::~CharacterMusicPlayer() {
    preferenceToken_.reset();
    playerToken_.reset();
}

void CharacterMusicPlayer::start() {
    preferenceToken_.reset();
    auto task = spawn(mainExecutor(), follow(weak_from_this(), preference_->updates()));
    preferenceToken_.emplace([task] { task.cancel(); });
}

// Static and given a weak pointer, so a loop waiting for the next value does not keep the player
// alive; `self` is held for one value only.
Task<void> CharacterMusicPlayer::follow(std::weak_ptr<CharacterMusicPlayer> weak, AsyncStream<bool> updates) {
    while (auto enabled = co_await updates.next()) {
        // A value that arrives together with the cancellation must not restart music that was just
        // paused.
        if (isCancelled()) co_return;
        auto self = weak.lock();
        if (!self) co_return;
        self->apply(*enabled);
    }
}

void CharacterMusicPlayer::apply(bool enabled) {
    if (!enabled) {
        player_->stop();
    } else if (player_->state() == audioengine::PlayerState::paused) {
        // Music halted by `pause` goes on here, without being handed its file again.
        player_->resume();
    } else {
        play();
    }
}

void CharacterMusicPlayer::play() {
    if (!file_) return;
    // Added once and kept while the preference switches off and on; `stop` gives it up.
    if (!playerToken_) playerToken_.emplace(engine_->addSource(player_->source()));
    player_->play(*file_, true);
    player_->resume();
}

void CharacterMusicPlayer::setFile(std::optional<std::string> file) {
    // Compared first, because the next line moves from `file`.
    const bool same = file == file_;
    file_ = std::move(file);
    if (same) return;
    player_->stop();
    // After `pause` or `stop` the new file is only stored, and the next `start` picks it up.
    if (preferenceToken_ && preference_->isEnabled()) play();
}

void CharacterMusicPlayer::pause() {
    preferenceToken_.reset();
    player_->pause();
}

void CharacterMusicPlayer::stop() {
    preferenceToken_.reset();
    player_->stop();
    playerToken_.reset();
}

}  // namespace lumora::core
