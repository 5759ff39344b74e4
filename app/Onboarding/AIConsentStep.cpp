/*
 * Shows the consent step only on the app store channel while the stored flag is not true, and
 * records consent before advancing.
 */
#include "Onboarding/AIConsentStep.h"

namespace lumora::onboarding {

AIConsentStep::AIConsentStep(std::shared_ptr<platform::UserDefaults> defaults, ChannelSource channel)
    : defaults_(std::move(defaults)), channel_(std::move(channel)) {
    if (!channel_) channel_ = [] { return core::AppConfig::current().macOSDistributionChannel; };
}

bool AIConsentStep::isNeeded() const {
    if (channel_() != core::MacOSDistributionChannel::appStore) return false;
    return !(defaults_ && defaults_->boolValue(aiProcessingConsentKey));
}

void AIConsentStep::accept() {
    if (defaults_) defaults_->set(aiProcessingConsentKey, true);
}

std::function<void()> AIConsentStep::continueAction(const OnboardingStepContext& context) {
    // The action keeps a plain pointer to this step, so the step must outlive it; the advance
    // callback is copied.
    return [this, advance = context.advance] {
        accept();
        if (advance) advance();
    };
}

}  // namespace lumora::onboarding
