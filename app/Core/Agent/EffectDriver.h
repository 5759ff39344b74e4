#pragma once

// Turns each state the character-controller agent pushes into the fewest
// start and stop requests for the character's agent-driven effects, and
// stops every effect it started when the agent link is torn down. Main thread.

#include <memory>
#include <set>
#include <string>

#include "Core/Agent/CharacterControllerState.h"

namespace lumora::core {

// Receives the driver's requests.
class CharacterEffectSink {
public:
    virtual ~CharacterEffectSink() = default;
    virtual void start(const std::string& effect) = 0;
    virtual void stop(const std::string& effect) = 0;
};

class EffectDriver {
public:
    explicit EffectDriver(std::shared_ptr<CharacterEffectSink> sink);

    // Starts the wanted effects not yet active, then stops the active ones no longer wanted,
    // each in name order.
    void apply(const CharacterControllerState& state);
    // Stops every effect this driver started, in name order.
    void stopAll();

    // What this driver has started and not stopped; it never asks the renderer.
    const std::set<std::string>& active() const noexcept { return active_; }

private:
    std::shared_ptr<CharacterEffectSink> sink_;
    std::set<std::string> active_;
};

}  // namespace lumora::core
