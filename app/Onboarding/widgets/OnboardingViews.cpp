/*
 * Connects step models to widgets: for a step id it registers a function that turns the model into
 * its view, which OnboardingView later calls through the step's makeView. The fuller overload
 * builds on the smaller one and then sets up Google sign-in.
 */
#include "Onboarding/widgets/OnboardingViews.h"

#include <QWidget>

#include "Core/App/LinkOpener.h"
#include "Onboarding/AIConsentStep.h"
#include "Onboarding/VideoStepModel.h"
#include "Onboarding/widgets/AIConsentView.h"
#include "Onboarding/widgets/HotkeysStep.h"
#include "Onboarding/widgets/SignInStep.h"
#include "Onboarding/widgets/VideoStep.h"
#include "MainSession/ProductLinks.h"
#include "UI/SignIn/GoogleSignIn.h"

namespace lumora::onboarding {

void registerOnboardingViews(std::shared_ptr<core::LinkOpening> opener) {
    // The maker keeps its own reference to the opener, so each consent view made later can use it.
    // A step of another type yields an empty result, which the caller treats as no view.
    registerOnboardingViewMaker(OnboardingStepID::aiConsent,
                                [opener](OnboardingStep& step, const OnboardingStepContext& context) -> AnyOnboardingView {
                                    auto* consent = dynamic_cast<AIConsentStep*>(&step);
                                    if (!consent) return {};
                                    // The cast matters: the caller reads the std::any as exactly
                                    // QWidget*, and a stored AIConsentView* would not match. The
                                    // view has no parent yet; OnboardingView gives it one.
                                    return static_cast<QWidget*>(
                                        new AIConsentView(consent->continueAction(context), opener, ui::Website::privacy()));
                                });
    registerOnboardingViewMaker(OnboardingStepID::video,
                                [](OnboardingStep& step, const OnboardingStepContext& context) -> AnyOnboardingView {
                                    auto* video = dynamic_cast<VideoStepModel*>(&step);
                                    if (!video) return {};
                                    return static_cast<QWidget*>(new VideoStepView(video->videoURL(), context.advance));
                                });
}

void registerOnboardingViews(const SignInViewDependencies& dependencies) {
    registerOnboardingViews(dependencies.opener);
    registerSignInStepView(dependencies);
    registerHotkeysStepView();
    ui::GoogleSignInBridge::configure(dependencies.config.googleClientID, dependencies.config, dependencies.googleClient);
}

}  // namespace lumora::onboarding
