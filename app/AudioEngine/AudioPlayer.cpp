/*
 * Plays a file by scheduling segments of it on a platform player node, with jobs on the audio
 * worker doing the work. The public commands submit jobs that hold the shared Core, and Source
 * lets the engine make, hold and drop the node on that same Core. The file position rests in
 * segmentStart while the node is stopped and is worked out from the node's clock while it plays.
 * Throwing away the node's queue raises the generation number, which tells late completions apart.
 * File, node and running engine may arrive in different orders, so several paths try to queue and
 * start.
 */
#include "AudioEngine/AudioPlayer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>

#include "Audio/AudioException.h"
#include "Audio/GraphEngine.h"
#include "AudioEngineCore/EngineModel.h"
#include "AudioUtils/ExceptionTrap.h"
#include "Foundation/URLComponents.h"

namespace lumora::audioengine {

using platform::audio::AudioFile;
using platform::audio::PlayerNode;

const char* toString(PlayerState state) noexcept {
    switch (state) {
        case PlayerState::stopped: return "stopped";
        case PlayerState::playing: return "playing";
        case PlayerState::paused: return "paused";
        case PlayerState::finished: return "finished";
    }
    return "stopped";
}

namespace {

// NaN fails the comparison and becomes 0, as negative values do; 1.7 becomes 1.
float clampLevel(float value) noexcept { return value > 0 ? std::min(value, 1.0F) : 0.0F; }

// The local path a "file:" URL names; absent for any other URL.
std::optional<std::string> filePath(const std::string& url) {
    const auto parsed = platform::URLComponents::parse(url);
    if (!parsed || !parsed->scheme()) return std::nullopt;
    std::string scheme = *parsed->scheme();
    // URL schemes ignore case, so "FILE:" has to match as well.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto host = parsed->host();
    // A missing or empty host, or "localhost", means this machine. A URL that names another host
    // is refused instead of being read as a local path.
    if (scheme != "file" || (host && !host->empty() && *host != "localhost")) return std::nullopt;
    auto path = parsed->path();
    // An embedded NUL would end the path early in calls that take C strings, and so name a
    // different file.
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

}  // namespace

// Everything but `level` and the state cell is touched on the worker only.
struct AudioPlayer::Core : std::enable_shared_from_this<Core> {
    std::string name;
    const fernhollowlogger::Logger& logger;
    audioenginecore::AudioWorker& worker;
    // Atomic because setLevel and level() use it on the caller's thread, while makeNode reads it
    // for a new node.
    std::atomic<float> level{1.0F};
    PlaybackReport<PlayerState> playback;
    std::shared_ptr<PlayerNode> node;
    std::optional<audioenginecore::PlaybackRequest> request;
    std::shared_ptr<AudioFile> file;
    bool isLooping = false;
    // File frame at which the queued audio begins; positions are counted from here.
    std::int64_t segmentStart = 0;
    // Number of the current queue. It goes up before the node is stopped, so completions of
    // dropped segments carry an older number and are ignored.
    std::int64_t generation = 0;
    // Keeps resume and a newly made node from queuing the same audio twice.
    bool hasQueuedSegment = false;

    Core(std::string n, PlayerStateBlock<PlayerState> onState, audioenginecore::AudioWorker& w)
        : name(std::move(n)), logger(audioenginecore::loggers::audio()), worker(w),
          playback(PlayerState::stopped, std::move(onState), w) {}

    void setActive(bool active) const {
        if (request && request->onActive) request->onActive(active);
    }

    bool engineRunning() const { return node && node->engine() && node->engine()->isRunning(); }

    // Platform refusals are logged, never thrown past the worker.
    template <class F>
    void trap(const char* what, F&& body) {
        std::optional<audioutils::TrappedError> error;
        if (!audioutils::ExceptionTrap::tryExecute(std::forward<F>(body), &error))
            logger.error([&] { return std::string("player ") + what + " failed player=" + name + " error=" + error->localizedDescription(); });
    }

    void stopNode() {
        if (node) trap("stop", [&] { node->stop(); });
    }

    // Does nothing until state, node and engine all allow playback, so callers may try it at any
    // stage.
    void startIfPlaying() {
        if (playback.state() == PlayerState::playing && engineRunning()) trap("start", [&] { node->play(); });
    }

    // Queues the file from a frame to its end. Without an attached node or a file it leaves
    // hasQueuedSegment as it was, so a later attempt still queues.
    void schedule(std::int64_t start) {
        if (!node || !node->engine() || !file || start >= file->length()) return;
        hasQueuedSegment = true;
        const auto count = static_cast<std::uint32_t>(
            std::min<std::int64_t>(file->length() - start, std::numeric_limits<std::uint32_t>::max()));
        trap("schedule", [&] {
            // The completion takes the generation by value at scheduling time and moves to the
            // worker, where the current one may be read. It holds the core weakly, so a queued
            // segment does not keep a dropped player's core alive.
            node->scheduleSegment(file, start, count,
                                  [weak = weak_from_this(), scheduled = generation](bool decodeFailed) {
                                      auto self = weak.lock();
                                      if (!self) return;
                                      self->worker.submit([weak, scheduled, decodeFailed] {
                                          if (auto core = weak.lock()) core->completed(scheduled, decodeFailed);
                                      });
                                  });
        });
    }

    // Segments from `segmentStart`, and one full segment behind it when looping.
    void scheduleQueue() {
        schedule(segmentStart);
        // With a 48000-frame file resumed at 30000, this queues 30000 to 48000 and then 0 to
        // 48000. The node therefore has the next pass ready when the first ends, and completed
        // adds another.
        if (isLooping) schedule(0);
    }

    void completed(std::int64_t scheduled, bool decodeFailed) {
        if (scheduled != generation) return;
        if (decodeFailed) {
            // Looping would decode the same fault again and again: the file ends here.
            logger.error([&] { return "player file decode failed player=" + name; });
            // Raised before the stop, so the segment still queued behind the faulty one cannot
            // count as a completion.
            ++generation;
            stopNode();
        } else if (isLooping && file) {
            // segmentStart stays put while looping: the node's clock runs on across passes, and
            // currentPosition wraps the sum.
            schedule(0);
            return;
        }
        hasQueuedSegment = false;
        segmentStart = 0;
        // Changes the state only if it is still playing. With segmentStart back at 0, a later
        // resume plays from the beginning.
        playback.compareExchange(PlayerState::playing, PlayerState::finished);
    }

    // Falls back to segmentStart whenever the node has no usable clock, for instance before
    // anything was rendered.
    std::int64_t currentPosition() const {
        if (!node || !node->engine() || !file || file->length() <= 0) return segmentStart;
        const auto last = node->lastRenderTime();
        if (!last.sampleTimeValid && !last.hostTimeValid) return segmentStart;
        const auto time = node->playerTime();
        if (!time || !time->sampleTimeValid || !(time->sampleRate > 0)) return segmentStart;
        // The node counts in its own rate, so the time is converted to file frames: 48000 samples
        // at 48000 Hz are 44100 frames of a 44100 Hz file.
        const double frames = std::max(0.0, file->sampleRate() * static_cast<double>(time->sampleTime) / time->sampleRate);
        const auto position = segmentStart + static_cast<std::int64_t>(frames);
        // Looping from 30000 in a 48000-frame file, 70000 played frames give 100000, which wraps
        // to 4000. Without looping the position stops at the file's length.
        return isLooping ? position % file->length() : std::min(position, file->length());
    }

    // The node's queue is obsolete: note where playback stands and stop it.
    void holdPosition() {
        // Read first, since it depends on the node's running clock and on the old segmentStart.
        segmentStart = currentPosition();
        ++generation;
        hasQueuedSegment = false;
        stopNode();
    }

    // Opens the new file before touching the old one, so a failed open leaves current playback as
    // it is. The state is not changed: a stopped or paused player queues the file and waits for
    // resume.
    void load(const std::string& url, bool loops) {
        std::shared_ptr<AudioFile> opened;
        std::string error;
        if (const auto path = filePath(url)) {
            try {
                opened = std::make_shared<AudioFile>(*path);
            } catch (const platform::audio::AudioException& failure) {
                error = failure.what();
            }
        } else {
            error = "not a file URL";
        }
        if (!opened) {
            logger.error([&] { return "player file open failed player=" + name + " error=" + error; });
            return;
        }
        file = std::move(opened);
        isLooping = loops;
        segmentStart = 0;
        ++generation;
        hasQueuedSegment = false;
        stopNode();
        scheduleQueue();
        startIfPlaying();
    }

    // The state is set before the engine is asked to become active. If there is no node yet,
    // nothing is queued here, and the job from makeNode queues and starts later.
    void resume() {
        playback.exchange(PlayerState::playing);
        setActive(true);
        if (!hasQueuedSegment) scheduleQueue();
        startIfPlaying();
    }

    void pause() {
        // Pausing in another state does nothing, so a finished or stopped player keeps its state.
        if (!playback.compareExchange(PlayerState::playing, PlayerState::paused)) return;
        holdPosition();
        setActive(false);
    }

    void stop() {
        playback.exchange(PlayerState::stopped);
        file.reset();
        segmentStart = 0;
        ++generation;
        hasQueuedSegment = false;
        stopNode();
        setActive(false);
    }
};

// The engine's side of the player. It shares the Core, so it stays usable after the AudioPlayer
// itself is gone.
class AudioPlayer::Source final : public audioenginecore::AudioSource {
public:
    explicit Source(std::shared_ptr<Core> core) : core_(std::move(core)) {}

    const std::string& name() const override { return core_->name; }
    void bind(audioenginecore::PlaybackRequest request) override { core_->request = std::move(request); }

    std::shared_ptr<platform::audio::AudioNode> makeNode(const platform::audio::AudioFormat&) override {
        auto node = std::make_shared<PlayerNode>();
        // Carries over a level that was set while no node existed.
        node->setVolume(core_->level.load());
        core_->node = node;
        // The engine attaches the node after this returns; the queue follows on the worker.
        core_->worker.submit([core = core_] {
            if (!core->hasQueuedSegment) core->scheduleQueue();
            core->startIfPlaying();
        });
        return node;
    }

    void detachNode() override {
        // Must come before the node is dropped, because the position is read from it; the next
        // node continues there.
        core_->holdPosition();
        core_->node.reset();
    }

    void suspend() override { core_->holdPosition(); }

    void resume() override {
        switch (core_->playback.state()) {
            case PlayerState::paused:
                // Puts the kept position back in the queue without starting, so the player stays
                // paused.
                if (!core_->hasQueuedSegment) core_->scheduleQueue();
                break;
            case PlayerState::playing:
                // Empties the node's queue first, or scheduleQueue would add the same audio behind
                // what is already there.
                core_->holdPosition();
                core_->scheduleQueue();
                core_->startIfPlaying();
                break;
            default: break;
        }
    }

private:
    std::shared_ptr<Core> core_;
};

AudioPlayer::AudioPlayer(std::string name, PlayerStateBlock<PlayerState> onState, audioenginecore::AudioWorker& worker)
    : core_(std::make_shared<Core>(std::move(name), std::move(onState), worker)), source_(std::make_shared<Source>(core_)) {}

AudioPlayer::~AudioPlayer() = default;

void AudioPlayer::play(const std::string& url, bool loops) {
    // The job holds the core, not the player, so it can still run after the player is destroyed.
    core_->worker.submit([core = core_, url, loops] { core->load(url, loops); });
}

void AudioPlayer::resume() {
    core_->worker.submit([core = core_] { core->resume(); });
}

void AudioPlayer::pause() {
    core_->worker.submit([core = core_] { core->pause(); });
}

void AudioPlayer::stop() {
    core_->worker.submit([core = core_] { core->stop(); });
}

PlayerState AudioPlayer::state() const noexcept { return core_->playback.state(); }

void AudioPlayer::setLevel(float value) {
    const float level = clampLevel(value);
    // Stored at once, so level() reports it immediately and a node made later picks it up; the job
    // updates a node that already exists.
    core_->level.store(level);
    core_->worker.submit([core = core_, level] {
        if (core->node) core->node->setVolume(level);
    });
}

float AudioPlayer::level() const noexcept { return core_->level.load(); }

const std::string& AudioPlayer::name() const noexcept { return core_->name; }

}  // namespace lumora::audioengine
