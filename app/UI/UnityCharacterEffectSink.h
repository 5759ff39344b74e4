#pragma once

// The conversation layer's effect sink over the renderer: starting an effect
// plays its name, stopping it plays "stop_" and the name (the renderer tells
// the two apart by that prefix).

#include <functional>
#include <string>

#include "Core/Agent/EffectDriver.h"

namespace lumora::ui {

class UnityCharacterEffectSink final : public core::CharacterEffectSink {
public:
    explicit UnityCharacterEffectSink(std::function<void(const std::string&)> play) : play_(std::move(play)) {}

    void start(const std::string& effect) override;
    void stop(const std::string& effect) override;

private:
    std::function<void(const std::string&)> play_;
};

}  // namespace lumora::ui
