// A new user's first run of the built lumora, on a person's desktop: the
// onboarding window, the sign-in through the browser (Apple's through the
// backend's start page, Google's through the identity provider), the hotkey
// test spoken into the microphone, Continue, and the character.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/journeys/Journey.h"
#include "tests/peers/pipewire/PipeWirePeer.h"

namespace lumora::journeys {
namespace {

using namespace std::chrono_literals;
using peers::waitUntil;

struct FirstRun {
    const char* name;
    bool compositing;
    // Continue by Return rather than by a click.
    bool byReturn;
    const char* signIn;
};

void PrintTo(const FirstRun& run, std::ostream* out) { *out << run.name; }

class FirstRunJourney : public Journey, public ::testing::WithParamInterface<FirstRun> {
protected:
    peers::Desktop::Options desktopOptions() const override {
        peers::Desktop::Options options;
        options.compositing = GetParam().compositing;
        return options;
    }
};

TEST_P(FirstRunJourney, SignsInPassesTheHotkeyTestAndMeetsTheCharacter) {
    start();
    const auto onboarding = windowTitled(shown::onboardingTitle);
    ASSERT_TRUE(onboarding) << why();
    ASSERT_TRUE(person->waitFor("push button", GetParam().signIn)) << why();
    desktop->screenshot("sign-in");
    // One taskbar entry: the onboarding window, the one a person switches to.
    EXPECT_EQ(taskbarEntries(), std::vector<std::uint32_t>{onboarding->id}) << why();

    signInWith(GetParam().signIn);
    // Signed in, the flow goes on to the hotkey test.
    ASSERT_TRUE(reads(shown::hotkeyTest, 60s)) << "no hotkey test after the sign-in\n" << why();
    desktop->screenshot("hotkey-test");
    EXPECT_GT(authenticatedRequests(), 0u) << "the session is used";

    const auto heard = desktop->scratch() / "reply-heard.wav";
    const auto reply = passTheHotkeyTest("Hello! Can you hear me?", heard);
    ASSERT_TRUE(reply) << "no reply to the talk key held over speech\n" << why();
    EXPECT_GT(testing::PipeWirePeer::levelsOf(heard.string()).loudSamples, 48000u) << "the reply is not heard at the sink";
    EXPECT_TRUE(person->whollyVisible(*reply)) << why();

    if (GetParam().byReturn) {
        person->tap(Person::Key::returnKey);
    } else {
        ASSERT_TRUE(person->click("push button", shown::continueLabel)) << why();
    }
    EXPECT_TRUE(waitUntil([&] { return !shows(onboarding->id); }, 20s)) << "Continue did not end the onboarding\n" << why();
    const auto figure = character();
    ASSERT_TRUE(figure) << "no character after the onboarding\n" << why();
    EXPECT_TRUE(headPill(*figure)) << "no pill over the character's head\n" << why();
    desktop->screenshot("character");
}

INSTANTIATE_TEST_SUITE_P(
    Journeys, FirstRunJourney,
    // A click on Continue meets the character window over the onboarding
    // window, which differs with a compositing manager; Return does not.
    ::testing::Values(FirstRun{"AppleByClick", false, false, shown::apple},
                      FirstRun{"AppleByClickComposited", true, false, shown::apple},
                      FirstRun{"GoogleByReturn", false, true, shown::google}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumora::journeys
