#pragma once

// Decides whether the activity component may treat the user's music as the
// foreground sound: open while media plays, the character is silent, the
// output stays below the speaking floor and the user does not speak. Every
// input lands on the gate's own serial queue; a change of the decision goes
// to `onGateStateChanged` there.

#include <functional>
#include <memory>

#include "ConcurrencyKit/Executor.h"

namespace lumora::core {

class ActivityMusicGate final : public std::enable_shared_from_this<ActivityMusicGate> {
public:
    static constexpr float outSpeakFloor = 0.01F;

    // `queue` must run one job at a time.
    ActivityMusicGate(std::function<void(bool)> onGateStateChanged, std::shared_ptr<concurrencykit::Executor> queue);

    // Both return at once; the value is stored and the decision made on the queue.
    void setBotSpeaking(bool speaking);
    void setMediaPlaying(bool playing);

private:
    void evaluate();

    const std::function<void(bool)> onGateStateChanged_;
    const std::shared_ptr<concurrencykit::Executor> queue_;
    // Only on the queue. Nothing in this application feeds the user's speech or
    // the output level yet, so they keep their initial values.
    bool userSpeaking_ = false;
    bool botSpeaking_ = false;
    bool mediaPlaying_ = false;
    bool gateOpen_ = false;
    float lastOutRMS_ = 0;
};

}  // namespace lumora::core
