#pragma once

// The character's theme music during a conversation. The preference is the
// user's on/off choice, kept in the user defaults (on unless switched off);
// the player plays one file in a loop through the engine while a call's
// audio runs, following the preference and the file as they change.

#include <memory>
#include <optional>
#include <string>

#include "AudioEngine/AudioEngine.h"
#include "AudioEngine/AudioPlayer.h"
#include "ConcurrencyKit/Shared.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "ConcurrencyKit/Token.h"
#include "UserDefaults/UserDefaults.h"

namespace lumora::core {

class CharacterMusicPreference {
public:
    static constexpr const char* key = "lumora.audio.character-music";

    explicit CharacterMusicPreference(std::shared_ptr<platform::UserDefaults> defaults);

    // Any thread.
    bool isEnabled() const { return stored_->value(); }
    // Writes and notifies only a real change.
    void setEnabled(bool enabled);
    // The current value first, then every change; only the newest unread value is kept.
    concurrencykit::AsyncStream<bool> updates() const;

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<concurrencykit::Shared<bool>> stored_;
    mutable std::mutex writeMutex_;
};

// Main thread. The engine outlives the player.
class CharacterMusicPlayer : public std::enable_shared_from_this<CharacterMusicPlayer> {
public:
    static std::shared_ptr<CharacterMusicPlayer> make(audioengine::AudioEngine& engine,
                                                      std::shared_ptr<audioengine::AudioPlayer> player,
                                                      std::shared_ptr<CharacterMusicPreference> preference);
    ~CharacterMusicPlayer();

    // A "file:" URL of the theme music, or none.
    const std::optional<std::string>& file() const noexcept { return file_; }
    void setFile(std::optional<std::string> file);

    // Follows the preference from now on (the current value at once).
    void start();
    // Stops following the preference and pauses the music.
    void pause();
    // Stops following the preference, stops the music and leaves the engine.
    void stop();

    struct Private;
    CharacterMusicPlayer(Private, audioengine::AudioEngine& engine, std::shared_ptr<audioengine::AudioPlayer> player,
                         std::shared_ptr<CharacterMusicPreference> preference);

private:
    static concurrencykit::Task<void> follow(std::weak_ptr<CharacterMusicPlayer> weak, concurrencykit::AsyncStream<bool> updates);
    void apply(bool enabled);
    void play();

    std::optional<std::string> file_;
    audioengine::AudioEngine* engine_;
    std::shared_ptr<audioengine::AudioPlayer> player_;
    std::shared_ptr<CharacterMusicPreference> preference_;
    std::optional<concurrencykit::Token> playerToken_;
    std::optional<concurrencykit::Token> preferenceToken_;
};

}  // namespace lumora::core
