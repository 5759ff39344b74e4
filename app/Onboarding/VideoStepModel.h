#pragma once

// The intro video step: needed while the remote key "onboarding-video" holds
// a playable address.

#include <functional>
#include <optional>
#include <string>

#include "Onboarding/OnboardingStep.h"
#include "RemoteConfig/URLRepresentable.h"

namespace lumora::onboarding {

// Whether `url` may be played: https with a host; in a developer build also
// http with a host and file addresses.
bool isPlayableVideoURL(const std::string& url, bool developerBuild);

class VideoStepModel final : public OnboardingStep {
public:
    using ConfigSource = std::function<std::optional<remoteconfig::URLRepresentable>()>;

    // Defaults: the key's value as remote configuration resolves it now, and
    // the running build's developer flag.
    explicit VideoStepModel(ConfigSource videoConfig = nullptr, std::optional<bool> developerBuild = std::nullopt);

    OnboardingStepID id() const override { return OnboardingStepID::video; }
    bool isNeeded() const override { return videoURL().has_value(); }

    // Read afresh each time. An address of another scheme reads as none and
    // is logged once per model.
    std::optional<std::string> videoURL() const;

private:
    ConfigSource videoConfig_;
    bool developerBuild_;
    mutable bool loggedRefusal_ = false;
};

}  // namespace lumora::onboarding
