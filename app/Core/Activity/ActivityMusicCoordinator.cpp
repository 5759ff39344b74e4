/*
 * Feeds system audio and call state to the native bridge from one serial queue. Public setters and
 * ingest post closures to that queue, where the apply methods change the state and report the
 * context. Closures hold the coordinator strongly, while the poll timer and the gate's callback
 * hold it weakly, so neither keeps it alive. Accepted blocks refresh lastSystemAudioAt_, which
 * poll compares with the clock to notice that the audio has stopped. Gate changes arrive on the
 * gate's queue and are posted back before any state is read.
 */
#include "Core/Activity/ActivityMusicCoordinator.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "AudioUtils/AudioPacketizer.h"
#include "FernhollowLogger/Logger.h"

namespace lumora::core {

using namespace concurrencykit;
using namespace std::chrono_literals;

namespace {

const fernhollowlogger::Logger& logger() {
    static const fernhollowlogger::Logger log("activity");
    return log;
}

const char* yesNo(bool value) { return value ? "Y" : "N"; }

constexpr float kPlayingLevel = 0.005F;  // at or below: silence
constexpr Clock::Duration kPollInterval = 500ms;
// The extra nanosecond makes a gap of exactly one second still count as fresh. With the last block
// at 0.5 s, the tick at 1.5 s keeps the audio active and the one at 2.0 s ends it.
constexpr Clock::Duration kStaleAfter = 1'000'000'001ns;  // just over one second without a block

// What the entry point can be given: a finite rate whose whole part fits its
// 32-bit argument, and a block whose length does.
bool withinContract(std::size_t count, double sampleRate) {
    constexpr auto maxInt32 = std::numeric_limits<std::int32_t>::max();
    if (!std::isfinite(sampleRate)) return false;
    // Truncates as the cast in applyIngest does: 44100.7 counts as 44100, and 2147483647.5 still
    // passes while 2147483648 does not. The test has to come before that cast, because converting
    // an out-of-range double to an integer is undefined.
    const double whole = std::trunc(sampleRate);
    return whole >= std::numeric_limits<std::int32_t>::min() && whole <= maxInt32 &&
           count <= static_cast<std::size_t>(maxInt32);
}

}  // namespace

struct ActivityMusicCoordinator::Private {};

std::shared_ptr<ActivityMusicCoordinator> ActivityMusicCoordinator::make(ActivityQueues queues) {
    if (!queues.coordinator) queues.coordinator = SerialExecutor::make("fernhollow.audio.activity-coordinator");
    if (!queues.gate) queues.gate = SerialExecutor::make("fernhollow.audio.activity-gate");
    if (!queues.clock) queues.clock = Clock::system();
    // Copied out first, since queues is moved into the coordinator on the next line.
    auto gateQueue = queues.gate;
    auto coordinator = std::make_shared<ActivityMusicCoordinator>(Private{}, std::move(queues));
    // The gate is made second because its callback needs a weak pointer to the finished
    // coordinator. A strong one would form a cycle, as the coordinator owns the gate.
    coordinator->gate_ = std::make_shared<ActivityMusicGate>(
        [weak = std::weak_ptr<ActivityMusicCoordinator>(coordinator)](bool open) {
            if (auto self = weak.lock()) self->gateChanged(open);
        },
        std::move(gateQueue));
    return coordinator;
}

// clock_ is declared before lastSystemAudioAt_ and so is initialized first, which the call to
// now() depends on.
ActivityMusicCoordinator::ActivityMusicCoordinator(Private, ActivityQueues queues)
    : queue_(std::move(queues.coordinator)), clock_(std::move(queues.clock)), lastSystemAudioAt_(clock_->now()) {}

ActivityMusicCoordinator::~ActivityMusicCoordinator() {
    if (pollTimer_.valid()) pollTimer_.cancel();
}

void ActivityMusicCoordinator::setFeatureEnabled(bool enabled) {
    // Told directly on the caller's thread, ahead of the queue, so blocks queued earlier may still
    // be pushed after this call.
    bridge_.setFeatureEnabled(enabled);
    queue_->enqueue([self = shared_from_this(), enabled] { self->applyFeatureEnabled(enabled); });
}

void ActivityMusicCoordinator::setLive(bool live) {
    queue_->enqueue([self = shared_from_this(), live] { self->applyLive(live); });
}

void ActivityMusicCoordinator::setBotSpeaking(bool speaking) {
    queue_->enqueue([self = shared_from_this(), speaking] {
        self->botSpeaking_ = speaking;
        self->gate_->setBotSpeaking(speaking);
    });
}

void ActivityMusicCoordinator::ingest(const audioutils::RawAudioBuffer& buffer) {
    queue_->enqueue([self = shared_from_this(), samples = buffer.copySamples(), rate = buffer.sampleRate] {
        self->applyIngest(samples, rate);
    });
}

void ActivityMusicCoordinator::applyFeatureEnabled(bool enabled) {
    if (enabled == featureEnabled_) return;
    featureEnabled_ = enabled;
    logger().info([&] { return fmt::format("activity feature changed enabled={} source=remote-config", yesNo(enabled)); });
    if (enabled) return;
    // poll does nothing while the feature is off, so the playing state has to be cleared here or
    // it would stay set.
    lastMediaPlaying_ = false;
    systemAudioActive_ = false;
    gate_->setMediaPlaying(false);
    reportContext(lastMediaPlaying_);
}

void ActivityMusicCoordinator::applyLive(bool live) {
    // Set before the report below, which reads isLive_.
    isLive_ = live;
    if (!live) {
        systemAudioActive_ = false;
        botSpeaking_ = false;
        gate_->setBotSpeaking(false);
    }
    reportContext(lastMediaPlaying_);
    if (live) {
        // A repeated setLive(true) keeps the running timer instead of starting a second one.
        if (!pollTimer_.valid()) {
            pollTimer_ = spawn(queue_, pollEvery(weak_from_this(), kPollInterval), SpawnOptions{.clock = clock_});
        }
        return;
    }
    if (pollTimer_.valid()) pollTimer_.cancel();
    // An empty handle is what lets the next live call start a new timer.
    pollTimer_ = {};
    if (lastMediaPlaying_) {
        lastMediaPlaying_ = false;
        gate_->setMediaPlaying(false);
        reportContext(false);
    }
}

Task<void> ActivityMusicCoordinator::pollEvery(std::weak_ptr<ActivityMusicCoordinator> weak, Clock::Duration interval) {
    // Deadlines advance from this instant in fixed steps, so the time spent in poll does not add
    // up as drift. The first poll runs at once, the next ones 0.5 s and 1.0 s after the start.
    Clock::Instant deadline = currentClock()->now();
    for (;;) {
        // A tick already on its way when the timer was cancelled must not poll.
        checkCancellation();
        // The strong reference ends with this if statement, before the sleep, so the coordinator
        // can be destroyed between ticks.
        if (auto self = weak.lock()) {
            self->poll();
        } else {
            co_return;
        }
        deadline += interval;
        co_await sleepUntil(deadline);
    }
}

void ActivityMusicCoordinator::applyIngest(const std::vector<float>& samples, double sampleRate) {
    if (!featureEnabled_ || samples.empty()) return;
    if (!withinContract(samples.size(), sampleRate)) {
        // Refused whole: a stream of such blocks is logged once, not block by block.
        if (!std::exchange(rejecting_, true)) {
            logger().warning([&] {
                return fmt::format("activity system audio rejected samples={} rate={}", samples.size(), sampleRate);
            });
        }
        return;
    }
    rejecting_ = false;
    if (!systemAudioActive_) {
        systemAudioActive_ = true;
        logger().info([] { return std::string("activity system audio started source=broadcast"); });
    }
    lastSystemAudioAt_ = clock_->now();
    const float level = audioutils::AudioMetering::rms(samples.data(), static_cast<int>(samples.size()));
    // While the bot speaks the samples are held back, but the level is still measured and the
    // context still reported.
    if (!botSpeaking_) {
        bridge_.pushAudio(samples, static_cast<std::int32_t>(sampleRate));
        ++pushCount_;
    }
    // The comparison is strict: an RMS of exactly 0.005 counts as silence.
    lastMediaPlaying_ = level > kPlayingLevel;
    reportContext(lastMediaPlaying_);
    // Logs at accepted blocks 32, 64, 96 and so on. The pushed count falls behind the ingested one
    // by the blocks that arrived while the bot spoke.
    if (++ingestCount_ % 32 == 0) {
        logger().info([&] {
            return fmt::format("activity system audio ingested count={} pushed={} rms={:.4f} playing={} bot={} live={}",
                               ingestCount_, pushCount_, level, yesNo(level > kPlayingLevel), yesNo(botSpeaking_),
                               yesNo(isLive_));
        });
    }
}

void ActivityMusicCoordinator::poll() {
    if (!featureEnabled_) return;
    if (systemAudioActive_) {
        if (clock_->now() - lastSystemAudioAt_ < kStaleAfter) return;
        lastMediaPlaying_ = false;
        systemAudioActive_ = false;
        reportContext(false);
        logger().info([] { return std::string("activity system audio ended reason=stale"); });
    }
    if (lastMediaPlaying_) {
        lastMediaPlaying_ = false;
        gate_->setMediaPlaying(false);
        reportContext(false);
    }
}

void ActivityMusicCoordinator::gateChanged(bool open) {
    logger().info([&] { return fmt::format("activity gate changed open={}", yesNo(open)); });
    // The new gate value is only logged. The context is reported again from lastMediaPlaying_ as
    // it stands when the closure runs, because that field belongs to the coordinator's queue.
    queue_->enqueue([self = shared_from_this()] { self->reportContext(self->lastMediaPlaying_); });
}

}  // namespace lumora::core
