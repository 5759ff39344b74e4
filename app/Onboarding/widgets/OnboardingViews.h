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

}  // namespace lumora::onboarding
