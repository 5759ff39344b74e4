// A browser sign-in that comes back wrong (another sign-in's state, or no
// token): the onboarding stays on its sign-in step, says what went wrong,
// and nothing is stored.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/journeys/Journey.h"

namespace lumora::journeys {
namespace {

using namespace std::chrono_literals;
using peers::waitUntil;

struct BadAnswer {
    const char* name;
    peers::WebSignInAnswer answer;
    const char* shown;
};

void PrintTo(const BadAnswer& answer, std::ostream* out) { *out << answer.name; }

class BadSignInJourney : public Journey, public ::testing::WithParamInterface<BadAnswer> {};

TEST_P(BadSignInJourney, StaysOnTheSignInStepSaysWhyAndStoresNothing) {
    backend.answerWebSignIn(GetParam().answer);
    start();
    ASSERT_TRUE(windowTitled(shown::onboardingTitle)) << why();
    ASSERT_TRUE(person->waitFor("push button", shown::apple)) << why();
    signInWith(shown::apple);
    // The browser has been to the start page and back: what the person sees then.
    EXPECT_TRUE(waitUntil([&] { return requestsTo("auth/macos/start") > 0; }, 30s))
        << why();
    desktop->screenshot("came-back");
    // The sign-in button is itself again ("Waiting… click to cancel" meanwhile): the answer is in.
    EXPECT_TRUE(person->waitFor("push button", shown::apple, 30s)) << why();
    desktop->screenshot("answered");
    EXPECT_TRUE(reads(GetParam().shown, 10s)) << "the error is not there to read\n" << why();
    desktop->screenshot("refused");
    EXPECT_TRUE(person->waitFor("push button", shown::apple, 5s)) << "not on the sign-in step\n" << why();
    EXPECT_FALSE(reads(shown::hotkeyTest, 2s)) << "the flow went on\n" << why();
    EXPECT_EQ(requestsTo("api/auth/one-time-token/verify"), 0u) << "the callback's token was used";
    EXPECT_EQ(authenticatedRequests(), 0u) << "a session was used";
    EXPECT_EQ(secretsStored(), std::optional<std::size_t>(0)) << "something went into the keyring";
}

INSTANTIATE_TEST_SUITE_P(Journeys, BadSignInJourney,
                         ::testing::Values(BadAnswer{"WrongState", peers::WebSignInAnswer::wrongState,
                                                     "Web OAuth state mismatch"},
                                           BadAnswer{"NoToken", peers::WebSignInAnswer::noToken,
                                                     "Web OAuth returned no token"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumora::journeys
