// A return to lumora: scripts/run from a fresh clone, the first run through
// to the character, Quit from the side menu, and scripts/run again. The run
// script's own local peers stop and start with it, as the development
// backend does; the person stays signed in and meets the character with no
// sign-in screen, and the companion's messenger row claims no link the
// person never made.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "tests/journeys/Journey.h"

namespace lumora::journeys {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using peers::waitUntil;

class RestartJourney : public Journey {
protected:
    bool withOwnPeers() const override { return false; }
};

TEST_F(RestartJourney, QuitFromTheSideMenuAndStartAgainStaysSignedInWithTheCharacter) {
    if (fs::path(LUMORA_BUILD_TREE) != fs::path(LUMORA_SOURCE_TREE) / "build") {
        GTEST_SKIP() << "scripts/run builds and runs the default tree only";
    }
    for (const std::uint16_t port : {8787, 8788, 8789, 8790}) {
        if (peers::listensOnLoopback(port)) GTEST_SKIP() << "something already listens on " << port;
    }
    ASSERT_TRUE(startTheRunScript()) << run->standardOutput() << run->standardError();
    const auto onboarding = windowTitled(shown::onboardingTitle);
    ASSERT_TRUE(onboarding) << why();
    ASSERT_TRUE(person->waitFor("push button", shown::apple)) << why();
    signInWith(shown::apple);
    ASSERT_TRUE(reads(shown::hotkeyTest, 60s)) << "no hotkey test after the sign-in\n" << why();
    ASSERT_TRUE(passTheHotkeyTest("Hello! Can you hear me?", desktop->scratch() / "reply-heard.wav")) << why();
    // Return continues wherever the focus is.
    person->tap(Person::Key::returnKey);
    ASSERT_TRUE(waitUntil([&] { return !shows(onboarding->id); }, 20s)) << "the onboarding did not end\n" << why();
    const auto first = character();
    ASSERT_TRUE(first) << why();
    desktop->screenshot("character");

    quitFromTheSideMenu(*first);
    if (HasFatalFailure()) return;
    EXPECT_EQ(run->exitStatus(30s), 0) << "the run script did not end with lumora\n" << why();

    ASSERT_TRUE(startTheRunScript()) << run->standardOutput() << run->standardError();
    const auto again = character();
    ASSERT_TRUE(again) << "no character after the restart\n" << why();
    desktop->screenshot("restarted");
    EXPECT_FALSE(windowTitled(shown::onboardingTitle, 5s)) << "the onboarding again\n" << why();
    EXPECT_FALSE(person->waitFor("push button", shown::apple, 1s)) << "the sign-in screen again\n" << why();

    // The person never linked the character to the messenger: the
    // development backend says no bot, and the companion's row offers Connect.
    std::string refused;
    ASSERT_TRUE(sideMenuOf(*again, refused)) << "no side menu (" << refused << ")\n" << why();
    const auto settingsRow = person->waitFor([](const Element& element) { return element.name == "Settings"; }, 10s);
    ASSERT_TRUE(settingsRow) << why();
    ASSERT_TRUE(person->click(*settingsRow)) << why();
    ASSERT_TRUE(windowTitled("Settings", 20s)) << why();
    ASSERT_TRUE(person->click("push button", "Companion")) << why();
    EXPECT_TRUE(person->waitFor("push button", "Connect", 20s)) << "the messenger row offers no Connect\n" << why();
    EXPECT_FALSE(person->waitFor("push button", "Disconnect", 2s)) << "a link the person never made\n" << why();
    desktop->screenshot("companion-after-restart");
    EXPECT_EQ(stop(), 0) << why();
}

}  // namespace
}  // namespace lumora::journeys
