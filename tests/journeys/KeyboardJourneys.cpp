// The first run by keyboard: Tab moves a focus the person can see through
// each step's controls and never leaves the step, Space ticks the age
// check, and Return presses the step's primary button.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <thread>
#include <string>
#include <vector>

#include "tests/journeys/Journey.h"

namespace lumora::journeys {
namespace {

using namespace std::chrono_literals;
using peers::waitUntil;

class KeyboardJourney : public Journey {
protected:
    std::optional<Element> focused(std::chrono::milliseconds bound = 3s) {
        return person->waitFor([](const Element& element) { return element.focused && element.role != "filler"; }, bound);
    }

    // Tab (up to eight times) until the control named `name` has the focus.
    std::optional<Element> tabTo(const std::string& name) {
        const auto hasFocus = [&](const Element& element) { return element.focused && element.name == name; };
        std::optional<Element> found = person->waitFor(hasFocus, 500ms);
        for (int tab = 0; tab < 8 && !found; ++tab) {
            person->tap(Person::Key::tab);
            found = person->waitFor(hasFocus, 500ms);
        }
        return found;
    }

    // `tabs` presses of Tab: each moves the focus to a control whose look
    // changes with it, more than the window's own motion changes it in the
    // same time, and the step (`marker` still reads) stays.
    ::testing::AssertionResult tabThrough(const std::string& marker, int tabs) {
        // The step has come in (its fade is over): the marker's look holds still.
        if (const auto shown = reads(marker, 5s)) {
            auto last = screen();
            waitUntil([&] {
                std::this_thread::sleep_for(200ms);
                auto now = screen();
                const bool still = changedAround(*shown, last, now) == 0;
                last = std::move(now);
                return still;
            }, 10s);
        }
        std::string visited, unseen;
        std::optional<Element> previous = focused(200ms);
        for (int tab = 1; tab <= tabs; ++tab) {
            const auto before = screen();
            person->tap(Person::Key::tab);
            // One reading of the app a turn: where the focus is, and whether the step is still there.
            std::optional<Element> now;
            bool onTheStep = true;
            waitUntil([&] {
                now.reset();
                onTheStep = false;
                for (const auto& element : desktop->accessibility().elements(app)) {
                    if (!element.showing) continue;
                    if (element.focused && element.role != "filler" && !now) now = element;
                    onTheStep = onTheStep || element.name == marker || element.text == marker;
                }
                return !onTheStep ||
                       (now && (!previous || now->name != previous->name || now->x != previous->x || now->y != previous->y));
            }, 3s);
            if (!onTheStep) {
                return ::testing::AssertionFailure() << "Tab " << tab << " left the step" << (now ? " (on " + now->role + " '" + now->name + "')" : "")
                                                     << "\n" << why();
            }
            if (!now) return ::testing::AssertionFailure() << "Tab " << tab << " put the focus nowhere\n" << why();
            // What changed over the control with the focus, against what
            // the window's own motion changes there in half a second.
            const auto after = screen();
            const auto focusChanged = changedAround(*now, before, after);
            std::this_thread::sleep_for(500ms);
            const auto motion = changedAround(*now, after, screen());
            if (focusChanged <= 20 + 3 * motion) {
                unseen += "\nTab " + std::to_string(tab) + " focused " + now->role + " '" + now->name +
                          "' with nothing to see: " + std::to_string(focusChanged) + " pixels changed, " +
                          std::to_string(motion) + " in half a second of motion alone (see " +
                          desktop->screenshot("unseen-focus").string() + ")";
            }
            visited += " -> " + now->role + " '" + now->name + "'";
            desktop->screenshot("focus-" + now->name);
            previous = now;
        }
        if (!unseen.empty()) return ::testing::AssertionFailure() << "the focus went" << visited << unseen;
        return ::testing::AssertionSuccess();
    }
};

TEST_F(KeyboardJourney, TabShowsTheFocusOnEveryStepAndReturnPressesTheStepsPrimaryButton) {
    start();
    const auto onboarding = windowTitled(shown::onboardingTitle);
    ASSERT_TRUE(onboarding) << why();
    ASSERT_TRUE(person->waitFor("push button", shown::apple)) << why();
    desktop->screenshot("sign-in");

    // The sign-in step: the focus is seen on each control; Space ticks the age check.
    EXPECT_TRUE(tabThrough(shown::apple, 4));
    ASSERT_TRUE(tabTo(shown::ageCheck)) << "Tab never reaches the age check\n" << why();
    person->tap(Person::Key::space);
    ASSERT_TRUE(person->waitFor([](const Element& element) { return element.name == shown::ageCheck && element.checked; }))
        << "Space does not tick the age check\n" << why();
    // Return: the step's primary button, the first sign-in.
    person->tap(Person::Key::returnKey);
    const bool signedInByReturn = reads(shown::hotkeyTest, 15s).has_value();
    EXPECT_TRUE(signedInByReturn) << "Return did not press the sign-in step's primary button\n" << why();
    if (!signedInByReturn) {
        // What a person tries next: Tab to the sign-in button, Space.
        ASSERT_TRUE(tabTo(shown::apple)) << "Tab never reaches the sign-in button\n" << why();
        person->tap(Person::Key::space);
        ASSERT_TRUE(reads(shown::hotkeyTest, 60s)) << "Space on the sign-in button did not sign in\n" << why();
    }

    // The hotkey test: the focus is seen on each control, and Tab never signs out.
    EXPECT_TRUE(tabThrough(shown::hotkeyTest, 6));
    const auto reply = passTheHotkeyTest("Hello! Can you hear me?", desktop->scratch() / "reply-heard.wav");
    ASSERT_TRUE(reply) << why();
    // Return, wherever the focus is: Continue.
    person->tap(Person::Key::returnKey);
    EXPECT_TRUE(waitUntil([&] { return !shows(onboarding->id); }, 20s)) << "Return did not continue\n" << why();
    const auto figure = character();
    ASSERT_TRUE(figure) << why();
    desktop->screenshot("character");
}

}  // namespace
}  // namespace lumora::journeys
