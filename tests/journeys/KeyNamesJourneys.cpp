// The talk key as a Linux person reads it, wherever the app names it: the
// composer chip of the hotkey test, the pill over the character's head and
// the settings' hotkey rows all say "Right Ctrl", and nothing the app
// publishes carries another platform's key glyphs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/journeys/Journey.h"

namespace lumora::journeys {
namespace keynamesjourneys {
namespace {

using namespace std::chrono_literals;

// The key caps of another platform's keyboard.
const std::vector<std::string> kForeignGlyphs = {"\u2303", "\u2325", "\u21E7", "\u2318", "\u238B", "\u232B"};

bool says(const Element& element, const std::string& part) {
    return element.name.find(part) != std::string::npos || element.description.find(part) != std::string::npos ||
           (element.text && element.text->find(part) != std::string::npos);
}

class KeyNamesJourney : public Journey {
protected:
    // Every showing element that names a key with a foreign glyph, one line each.
    std::string foreignGlyphs() {
        std::string found;
        for (const auto& element : desktop->accessibility().elements(run->pid())) {
            for (const auto& glyph : kForeignGlyphs) {
                if (element.showing && says(element, glyph)) found += element.role + " '" + element.name + "' '" + element.description + "'\n";
            }
        }
        return found;
    }

    // The showing element that says `part` anywhere in its name, description or text (bounded).
    std::optional<Element> saying(const std::string& part, std::chrono::milliseconds bound = 20s) {
        return person->waitFor([&](const Element& element) { return says(element, part); }, bound);
    }
};

TEST_F(KeyNamesJourney, TheChipThePillAndTheSettingsRowSayRightCtrl) {
    start();
    ASSERT_TRUE(windowTitled(shown::onboardingTitle)) << why();
    signInWith(shown::apple);
    ASSERT_TRUE(reads(shown::hotkeyTest, 60s)) << "no hotkey test after the sign-in\n" << why();

    // The hotkey test's composer chip: its placeholder and its microphone's tip.
    const auto chip = saying("Hold Right Ctrl to talk");
    ASSERT_TRUE(chip) << person->describe();
    EXPECT_TRUE(saying("Click or hold Right Ctrl to talk")) << person->describe();
    desktop->screenshot("hotkey-test-chip");
    EXPECT_EQ(foreignGlyphs(), "");

    const auto reply = passTheHotkeyTest("Hello! Can you hear me?", desktop->scratch() / "reply-heard.wav");
    ASSERT_TRUE(reply) << "no reply to the talk key held over speech\n" << why();
    person->tap(Person::Key::returnKey);

    // The pill over the head names the talk key, and shows over the figure
    // (drawn over it and not covered, as a person sees it).
    const auto pill = saying("Hold Right Ctrl to talk", 60s);
    ASSERT_TRUE(pill) << person->describe();
    auto figure = character();
    ASSERT_TRUE(figure) << "no character after the onboarding\n" << why();
    EXPECT_TRUE(headPill(*figure, 30s)) << "no pill over the character's head\n" << why();
    desktop->screenshot("head-pill");
    EXPECT_EQ(foreignGlyphs(), "");

    // The side menu from a right-click on the figure, then the settings:
    // the push-to-talk row's key.
    figure = character();
    ASSERT_TRUE(figure) << why();
    const auto chest = figureMiddleAndTop(*figure);
    ASSERT_TRUE(chest) << why();
    std::optional<Element> settings;
    auto& x = desktop->x();
    for (int attempt = 0; attempt < 5 && !settings; ++attempt) {
        // The figure shows there; until the renderer has seen the pointer
        // over it, its window lets the click through (which the click
        // helper refuses), and a person clicks again.
        x.movePointer(chest->first, chest->second + 100);
        x.pressButton(3);
        x.releaseButton(3);
        x.sync();
        settings = person->waitFor("push button", "Settings", 3s);
    }
    ASSERT_TRUE(settings) << "no side menu with Settings\n" << why();
    ASSERT_TRUE(person->click(*settings)) << why();
    // The preferences open first, with the controls' rows.
    ASSERT_TRUE(reads("Controls")) << person->describe();
    const auto row = person->waitFor("push button", "Right Ctrl");
    ASSERT_TRUE(row) << person->describe();
    EXPECT_TRUE(person->waitFor("push button", "Alt + Q")) << person->describe();
    desktop->screenshot("settings-controls");
    EXPECT_EQ(foreignGlyphs(), "");
}

}  // namespace
}  // namespace keynamesjourneys
}  // namespace lumora::journeys
