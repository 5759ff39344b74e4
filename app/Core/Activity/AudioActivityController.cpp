/*
 * Folds three conditions, the feature switch, a live call and the microphone permission, into one
 * decision: whether a level meter hangs on the engine's output bus. The setters tell the
 * coordinator first, then store their flag under `mutex_`, then call `reconcile`, which attaches
 * or detaches. The meter's callback writes the level under the same mutex. The permission is read
 * only in `reconcile`, so a change of it takes effect with the next of those calls.
 */
#include "Core/Activity/AudioActivityController.h"

#include "AudioEngine/AudioMeteringUnit.h"
#include "AudioUtils/AudioPacketizer.h"

namespace lumora::core {

using audioenginecore::MicrophonePermission;

platform::audio::AudioFormat AudioActivityController::classifierFormat() {
    return platform::audio::AudioFormat(platform::audio::CommonFormat::float32, 16000, 1, false);
}

// Defined only here, so outside code cannot build one and has to go through `make`. That
// guarantees a shared owner, which `weak_from_this` in `attachMeter` depends on.
struct AudioActivityController::Private {};

std::shared_ptr<AudioActivityController> AudioActivityController::make(
    audioengine::AudioEngine& engine, std::function<MicrophonePermission()> permission, platform::audio::AudioFormat format,
    ActivityQueues queues) {
    return std::make_shared<AudioActivityController>(Private{}, engine, std::move(permission), std::move(format),
                                                     std::move(queues));
}

AudioActivityController::AudioActivityController(Private, audioengine::AudioEngine& engine,
                                                 std::function<MicrophonePermission()> permission,
                                                 platform::audio::AudioFormat format, ActivityQueues queues)
    : engine_(&engine),
      permission_(std::move(permission)),
      coordinator_(ActivityMusicCoordinator::make(std::move(queues))),
      format_(std::move(format)) {}

AudioActivityController::~AudioActivityController() {
    // Declared before the locked block, so the token is destroyed after the lock is gone.
    std::optional<concurrencykit::Token> meter;
    {
        std::lock_guard lock(mutex_);
        meter = std::move(state_.meter);
    }
}

void AudioActivityController::setFeatureEnabled(bool enabled) {
    coordinator_->setFeatureEnabled(enabled);
    {
        std::lock_guard lock(mutex_);
        state_.enabled = enabled;
    }
    reconcile();
}

void AudioActivityController::start() {
    coordinator_->setLive(true);
    {
        std::lock_guard lock(mutex_);
        state_.live = true;
    }
    reconcile();
}

void AudioActivityController::stop() {
    coordinator_->setLive(false);
    {
        std::lock_guard lock(mutex_);
        state_.live = false;
    }
    reconcile();
}

void AudioActivityController::setBotSpeaking(bool speaking) { coordinator_->setBotSpeaking(speaking); }

void AudioActivityController::ingestSystemAudio(const audioutils::RawAudioBuffer& buffer) { coordinator_->ingest(buffer); }

float AudioActivityController::lastOutputLevel() const {
    std::lock_guard lock(mutex_);
    return state_.lastOutputLevel;
}

void AudioActivityController::reconcile() {
    // Asked before the lock is taken: `mutex_` is not recursive, and the callback is the caller's
    // code.
    const bool granted = permission_() == MicrophonePermission::granted;
    bool wanted = false;
    {
        std::lock_guard lock(mutex_);
        wanted = state_.enabled && state_.live && granted;
    }
    if (wanted) {
        attachMeter();
    } else {
        detachMeter();
    }
}

// The engine call and every release happen outside the lock; the generation
// tells an attach that lost a race with a detach to drop its meter again.
void AudioActivityController::attachMeter() {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        if (state_.attached) return;
        // Set before the engine is called, so a second caller returns above instead of attaching
        // another meter.
        state_.attached = true;
        // The flag alone would not do. Say this attach takes generation 1, a detach makes it 2 and
        // a new attach makes it 3: `attached` is true again, but 1 differs from 3, so the first
        // attach drops its own token.
        generation = ++state_.generation;
    }
    auto meter = std::make_shared<audioengine::AudioMeteringUnit<float>>(
        meterName,
        [](std::span<const float> samples, double) {
            return audioutils::AudioMetering::rms(samples.data(), static_cast<int>(samples.size()));
        },
        [weak = weak_from_this()](float level) {
            // Only a weak reference, so the meter does not keep the controller alive; a level that
            // arrives after its end is dropped.
            if (auto self = weak.lock()) {
                std::lock_guard lock(self->mutex_);
                self->state_.lastOutputLevel = level;
            }
        });
    concurrencykit::Token token(engine_->bus(audioengine::BusKind::output).attach(std::move(meter)));
    std::optional<concurrencykit::Token> replaced;
    {
        std::lock_guard lock(mutex_);
        if (state_.attached && state_.generation == generation) {
            replaced = std::move(state_.meter);
            state_.meter.emplace(std::move(token));
            return;
        }
    }
    token.release();  // a detach came meanwhile
}

void AudioActivityController::detachMeter() {
    std::optional<concurrencykit::Token> meter;
    {
        std::lock_guard lock(mutex_);
        state_.attached = false;
        // An attach still inside the engine call has no token in `state_.meter` yet, so there is
        // nothing to take here; the new number makes it let go by itself.
        ++state_.generation;
        meter = std::move(state_.meter);
        // A moved-from optional still counts as holding a value; this empties it.
        state_.meter.reset();
    }
}

}  // namespace lumora::core
