#pragma once

// The consent to AI processing: the first step of a store build's flow, shown
// until the user accepts once.

#include <functional>
#include <memory>
#include <string_view>

#include "Core/Config/AppConfig.h"
#include "Onboarding/OnboardingStep.h"
#include "UserDefaults/UserDefaults.h"

namespace lumora::onboarding {

// Not tied to a user; only ever written true.
inline constexpr std::string_view aiProcessingConsentKey = "aiProcessingConsentAccepted";

class AIConsentStep final : public OnboardingStep {
public:
    using ChannelSource = std::function<core::MacOSDistributionChannel()>;

    // Defaults: the standard store and AppConfig::current()'s channel.
    explicit AIConsentStep(std::shared_ptr<platform::UserDefaults> defaults = platform::standardUserDefaults(),
                           ChannelSource channel = nullptr);

    OnboardingStepID id() const override { return OnboardingStepID::aiConsent; }
    // A store build whose flag reads false; read afresh each time.
    bool isNeeded() const override;

    // What the view's continue button does: store the consent, then advance.
    std::function<void()> continueAction(const OnboardingStepContext& context);
    void accept();

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
    ChannelSource channel_;
};

}  // namespace lumora::onboarding
