/*
 * Checks the parts of onboarding that work without a window: when the consent and video steps are
 * needed, how the consent is stored, how texts resolve and how a step obtains its view. The models
 * get their channel or address through functions and their settings through a store, so a case
 * only sets values and asks the model. The view makers are shared by the whole process, so the
 * test that registers one also clears it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "CoreBase/StringTable.h"
#include "Onboarding/AIConsentStep.h"
#include "Onboarding/OnboardingCoordinator.h"
#include "Onboarding/OnboardingStrings.h"
#include "Onboarding/VideoStepModel.h"
#include "tests/support/TemporaryFolder.h"

using namespace lumora;
using namespace lumora::onboarding;
using core::MacOSDistributionChannel;
using remoteconfig::URLRepresentable;

// The step is needed when the channel is the store and no true is stored. A missing value and a
// stored false count the same, and a direct build does not need the step in either state.
TEST(AIConsentStepTest, IsNeededOnlyInAStoreBuildUntilAccepted) {
    struct Case {
        MacOSDistributionChannel channel;
        std::optional<bool> stored;
        bool needed;
    };
    for (const auto& c : {Case{MacOSDistributionChannel::appStore, std::nullopt, true},
                          Case{MacOSDistributionChannel::appStore, false, true},
                          Case{MacOSDistributionChannel::appStore, true, false},
                          Case{MacOSDistributionChannel::direct, std::nullopt, false},
                          Case{MacOSDistributionChannel::direct, false, false}}) {
        auto defaults = platform::makeInMemoryUserDefaults();
        // An empty optional leaves the key absent instead of writing false, so both ways of not
        // having accepted are covered.
        if (c.stored) defaults->set(aiProcessingConsentKey, *c.stored);
        AIConsentStep step(defaults, [&] { return c.channel; });
        EXPECT_EQ(step.isNeeded(), c.needed) << core::toString(c.channel) << " " << c.stored.value_or(false);
        EXPECT_FALSE(step.canGoBack());
    }
}

TEST(AIConsentStepTest, ContinuePersistsTheConsentBeforeAdvancing) {
    // Declared before the stores, so the folder is destroyed after them and outlives each use of
    // its path.
    testsupport::TemporaryFolder folder("lumora-consent");
    auto defaults = platform::makeFileUserDefaults("lumora", folder.path());
    auto step = std::make_shared<AIConsentStep>(defaults, [] { return MacOSDistributionChannel::appStore; });
    ASSERT_TRUE(step->isNeeded());

    bool storedWhenAdvancing = false;
    auto onContinue = step->continueAction(
        {.advance = [&] { storedWhenAdvancing = defaults->boolValue(aiProcessingConsentKey); }, .isAdvancing = false});
    onContinue();
    EXPECT_TRUE(storedWhenAdvancing);
    EXPECT_FALSE(step->isNeeded());

    // A later start reads the flag back from the file, so the step is left out.
    auto reopened = platform::makeFileUserDefaults("lumora", folder.path());
    // The first store is still open at this point, so the value must have reached the file when it
    // was set and not when the store was closed.
    EXPECT_TRUE(reopened->boolValue(aiProcessingConsentKey));
    EXPECT_FALSE(AIConsentStep(reopened, [] { return MacOSDistributionChannel::appStore; }).isNeeded());
}

// An address is either passed on unchanged or turned into nothing. An https address with a host is
// accepted outside a developer build, whatever the case of its scheme. The loopback http and file
// addresses are accepted in a developer build, while a script address and a relative path are
// refused even there.
TEST(VideoStepModelTest, OnlyPlayableAddressesMakeTheStepNeeded) {
    struct Case {
        std::optional<std::string> configured;
        bool developerBuild;
        std::optional<std::string> url;
    };
    const std::string https = "https://cdn.example.com/intro.webm?token=abc";
    for (const auto& c : {
             Case{std::nullopt, false, std::nullopt},
             Case{https, false, https},
             Case{"HTTPS://cdn.example.com/a.webm", false, "HTTPS://cdn.example.com/a.webm"},
             Case{"https:///no-host.webm", false, std::nullopt},
             Case{"http://cdn.example.com/a.webm", false, std::nullopt},
             Case{"http://127.0.0.1:8080/a.webm", true, "http://127.0.0.1:8080/a.webm"},
             Case{"file:///tmp/a.webm", false, std::nullopt},
             Case{"file:///tmp/a.webm", true, "file:///tmp/a.webm"},
             Case{"javascript:alert(1)", true, std::nullopt},
             Case{"relative/clip.webm", true, std::nullopt},
         }) {
        SCOPED_TRACE(c.configured.value_or("<none>"));
        VideoStepModel model(
            [&]() -> std::optional<URLRepresentable> {
                // An unset address and an unplayable one both end as an empty videoURL(), and
                // isNeeded() follows from that alone, so a bad setting skips the step instead of
                // showing a broken player.
                if (!c.configured) return std::nullopt;
                return URLRepresentable{*c.configured};
            },
            c.developerBuild);
        EXPECT_EQ(model.videoURL(), c.url);
        EXPECT_EQ(model.isNeeded(), c.url.has_value());
        EXPECT_EQ(model.id(), OnboardingStepID::video);
    }
}

TEST(OnboardingStringsTest, KeysAndFormatsResolveFromTheCompiledInTable) {
    const auto privacy = onboardingText("onboarding__sign_in__privacy_policy").resolved();
    EXPECT_EQ(privacy, "Privacy Policy");
    // The consent view links the privacy words where they occur in its text, so the formatted
    // content has to contain exactly this wording.
    EXPECT_NE(onboarding__ai_consent__content(privacy).resolved().find(privacy), std::string::npos);
    // The asterisks belong to the resolved text. They mark the strong run, which the press-enter
    // hint shows as a label of its own.
    EXPECT_EQ(onboarding__hotkeys__press_enter("Enter").resolved(), "Press **Enter** to continue");
    EXPECT_EQ(onboarding__sign_in__legal("Terms", "Privacy").resolved(), "By signing in you accept the Terms and the Privacy.");
    // A key the table lacks shows the key, or a format's arguments run together.
    EXPECT_EQ(onboardingText("onboarding__missing").resolved(), "onboarding__missing");
    const core::StringTable empty("{}");
    EXPECT_EQ(core::localized(empty, "onboarding__sign_in__legal", std::vector<core::LocalizedArgument>{"Terms", "Privacy"}),
              "TermsPrivacy");
}

TEST(OnboardingStringsDeathTest, NoTableStopsTheProcess) {
    // EXPECT_DEATH runs the call in a child process and matches the text it writes to standard
    // error, so the test process itself goes on. The message is part of the check and has to
    // change together with the code.
    EXPECT_DEATH(requireStringTable(nullptr), "unable to find bundle named ZuzerIdavuvad_Onboarding");
}

TEST(OnboardingStepTest, ViewsComeFromTheMakerRegisteredForTheStep) {
    VideoStepModel model([] { return std::nullopt; }, false);
    // With no maker registered for the step the result is an empty std::any and not an error. This
    // holds only while no earlier test has left a video maker behind.
    EXPECT_FALSE(model.makeView({}).has_value());

    bool sawAdvancing = false;
    registerOnboardingViewMaker(OnboardingStepID::video, [&](OnboardingStep& step, const OnboardingStepContext& context) {
        sawAdvancing = context.isAdvancing;
        // The view type can hold any value, so a plain int takes the place of a widget and the
        // test needs no Qt application.
        return AnyOnboardingView(static_cast<int>(step.id()));
    });
    const auto view = model.makeView({.advance = nullptr, .isAdvancing = true});
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(std::any_cast<int>(view), static_cast<int>(OnboardingStepID::video));
    EXPECT_TRUE(sawAdvancing);
    // The maker refers to the local sawAdvancing, so it has to be removed before that variable
    // goes out of scope.
    registerOnboardingViewMaker(OnboardingStepID::video, nullptr);
}
