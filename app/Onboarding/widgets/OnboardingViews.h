#pragma once

// Registers the widget views of the onboarding steps with the Qt-free step
// models (registerOnboardingViewMaker). The composition root calls it once,
// on the main thread, before the first step view is made.

#include <memory>

namespace lumora::core {
class LinkOpening;
}

namespace lumora::onboarding {

void registerOnboardingViews(std::shared_ptr<core::LinkOpening> opener);

struct SignInViewDependencies;
// Every step's view: the consent and video views over `dependencies.opener`,
// the sign-in step's and the hotkey test's; and the Google sign-in client
// configured once from `dependencies.config` (an empty client id leaves it unconfigured).
void registerOnboardingViews(const SignInViewDependencies& dependencies);

}  // namespace lumora::onboarding
