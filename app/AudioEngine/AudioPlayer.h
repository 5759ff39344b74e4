#pragma once

// Plays a sound file through the engine's playback graph, once or looping
// without gaps, pausing and resuming at the exact frame. Registered with the
// engine as a playback source. Calls return at once; the work runs on the
// audio worker, where everything but the level and the state lives.

#include <cstdint>
#include <memory>
#include <string>

#include "AudioEngine/PlaybackReport.h"
#include "AudioEngineCore/Graph.h"

namespace lumora::audioengine {

enum class PlayerState : std::uint8_t { stopped = 0, playing = 1, paused = 2, finished = 3 };
constexpr std::uint8_t rawStateCount(PlayerState) noexcept { return 4; }
const char* toString(PlayerState state) noexcept;

// The player's user-facing `resume` and the playback-source hook of the same
// name differ, so the source side is a separate object: register `source()`
// with the engine's `addSource`. It holds the player's state, not the player.
class AudioPlayer final {
public:
    AudioPlayer(std::string name, PlayerStateBlock<PlayerState> onState,
                audioenginecore::AudioWorker& worker = audioenginecore::AudioWorker::shared());
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Loads the file behind a "file:" URL (a regular file only) and queues it from its start;
    // heard at once only while playing. A file that cannot be opened is logged and changes nothing.
    void play(const std::string& url, bool loops);
    // Plays from the kept position (the start after `play` or the file's end).
    void resume();
    // Keeps the position; `resume` continues there.
    void pause();
    // Forgets the file.
    void stop();
    PlayerState state() const noexcept;
    // Node volume, clamped to 0 … 1.
    void setLevel(float value);
    float level() const noexcept;
    const std::string& name() const noexcept;

    // The playback source to register with the engine.
    std::shared_ptr<audioenginecore::AudioSource> source() const { return source_; }

private:
    struct Core;
    class Source;
    std::shared_ptr<Core> core_;
    std::shared_ptr<audioenginecore::AudioSource> source_;
};

}  // namespace lumora::audioengine
