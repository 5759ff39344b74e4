#pragma once

// Turns the call's state and the system audio the user plays into what the
// activity component is told: every block of system audio (unless the
// character speaks), whether media is playing, whether a call is live, and
// whether the feature is on. Its state lives on one serial queue; while a call
// is live a poll every 0.5 s ends system audio that stopped arriving.

#include <cstdint>
#include <memory>
#include <vector>

#include "AudioUtils/SampleBufferView.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Activity/ActivityAudioNativeBridge.h"
#include "Core/Activity/ActivityMusicGate.h"

namespace lumora::core {

// Where the activity feed does its work. Absent members take the defaults:
// serial queues on the shared pool and the system clock.
struct ActivityQueues {
    std::shared_ptr<concurrencykit::Executor> coordinator;
    std::shared_ptr<concurrencykit::Executor> gate;
    std::shared_ptr<concurrencykit::Clock> clock;
};

class ActivityMusicCoordinator final : public std::enable_shared_from_this<ActivityMusicCoordinator> {
public:
    static std::shared_ptr<ActivityMusicCoordinator> make(ActivityQueues queues = {});
    ~ActivityMusicCoordinator();

    // All four return at once; the work runs on the coordinator's queue.
    void setFeatureEnabled(bool enabled);
    void setLive(bool live);
    void setBotSpeaking(bool speaking);
    // The samples are copied before the call returns.
    void ingest(const audioutils::RawAudioBuffer& buffer);

    const ActivityAudioNativeBridge& bridge() const noexcept { return bridge_; }

    struct Private;
    ActivityMusicCoordinator(Private, ActivityQueues queues);

private:
    static concurrencykit::Task<void> pollEvery(std::weak_ptr<ActivityMusicCoordinator> weak,
                                                concurrencykit::Clock::Duration interval);
    void applyFeatureEnabled(bool enabled);
    void applyLive(bool live);
    void applyIngest(const std::vector<float>& samples, double sampleRate);
    void poll();
    void gateChanged(bool open);
    void reportContext(bool playing) const { bridge_.setContext(playing, isLive_); }

    std::shared_ptr<ActivityMusicGate> gate_;
    const ActivityAudioNativeBridge bridge_;
    const std::shared_ptr<concurrencykit::Executor> queue_;
    const std::shared_ptr<concurrencykit::Clock> clock_;

    // Only on the queue.
    concurrencykit::TaskHandle<void> pollTimer_;
    bool isLive_ = false;
    bool lastMediaPlaying_ = false;
    bool systemAudioActive_ = false;
    concurrencykit::Clock::Instant lastSystemAudioAt_;
    bool botSpeaking_ = false;
    bool featureEnabled_ = true;
    std::int64_t ingestCount_ = 0;
    std::int64_t pushCount_ = 0;
    bool rejecting_ = false;  // the last block was refused: its rejection is logged once
};

}  // namespace lumora::core
