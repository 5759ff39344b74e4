// The signed-in app by keyboard alone: the scene mode by its hotkey, the
// character window listed in the taskbar and reached with Alt+Tab, the side
// menu from the menu key and Shift+F10 and gone through with the arrows and
// Return, Settings and the diary opened from it with a focus a person sees,
// and Ctrl+, opening Settings from the diary.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/journeys/Journey.h"

namespace lumora::journeys {
namespace {

using namespace std::chrono_literals;
using peers::waitUntil;

class CharacterKeyboardJourney : public Journey {
protected:
    // The app's client window that has the keyboard's focus now, 0 for none.
    std::uint32_t focusedWindow() {
        const auto focus = desktop->x().focusedWindow();
        for (const auto& window : windows()) {
            if (window.id == focus) return window.id;
        }
        return 0;
    }

    std::optional<Element> focused(std::chrono::milliseconds bound = 3s) {
        return person->waitFor([](const Element& element) { return element.focused && element.role != "filler"; }, bound);
    }

    // Down (at most `presses` times) until the control named `name` has the focus.
    std::optional<Element> arrowTo(const std::string& name, int presses = 24) {
        const auto hasFocus = [&](const Element& element) { return element.focused && element.name == name; };
        std::optional<Element> found = person->waitFor(hasFocus, 500ms);
        for (int press = 0; press < presses && !found; ++press) {
            person->tap(Person::Key::down);
            found = person->waitFor(hasFocus, 500ms);
        }
        return found;
    }

    // Alt+Tab (a few times) until the window has the focus.
    bool switchTo(std::uint32_t window) {
        for (int tab = 0; tab < 4; ++tab) {
            if (waitUntil([&] { return focusedWindow() == window; }, tab == 0 ? 1s : 3s)) return true;
            person->tap(Person::Key::leftAlt, Person::Key::tab);
        }
        return waitUntil([&] { return focusedWindow() == window; }, 3s);
    }

    // A Tab in the window: the focus moves and a person sees where it went
    // (the pixels around the focused control change, where they hold still
    // otherwise).
    ::testing::AssertionResult focusShows(const std::string& where) {
        const auto before = focused(500ms);
        // The window has come in: its look holds still.
        auto last = screen();
        waitUntil([&] {
            std::this_thread::sleep_for(200ms);
            auto now = screen();
            const bool still = now == last;
            last = std::move(now);
            return still;
        }, 10s);
        person->tap(Person::Key::tab);
        std::optional<Element> now;
        waitUntil([&] {
            now = focused(200ms);
            return now && (!before || now->name != before->name || now->x != before->x || now->y != before->y);
        }, 5s);
        if (!now) return ::testing::AssertionFailure() << "Tab put the focus nowhere in " << where << "\n" << why();
        std::size_t changed = 0;
        waitUntil([&] { return (changed = changedAround(*now, last, screen())) > 20; }, 3s);
        desktop->screenshot("focus-in-" + where);
        if (changed <= 20) {
            return ::testing::AssertionFailure() << "the focus on " << now->role << " '" << now->name << "' in " << where
                                                 << " shows nothing: " << changed << " pixels changed\n"
                                                 << desktop->screenshot("unseen-focus").string();
        }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(CharacterKeyboardJourney, TheSideMenuSettingsAndDiaryAreReachedByKeyboardAlone) {
    start();
    const auto onboarded = throughOnboarding(*desktop, *run, *person);
    ASSERT_TRUE(onboarded.character) << onboarded.failure;
    const auto id = onboarded.character->id;

    // The scene mode by its hotkey: a window of its own, in the taskbar.
    person->tap(Person::Key::leftControl, Person::Key::leftShift, Person::Key::one);
    ASSERT_TRUE(windowWhere([&](const Window& w) { return w.id == id && w.width == 350 && w.height == 700; }, 20s))
        << "Ctrl+Shift+1 does not bring the scene\n" << why();
    EXPECT_TRUE(waitUntil([&] {
        const auto entries = taskbarEntries();
        return std::find(entries.begin(), entries.end(), id) != entries.end();
    }, 10s)) << "the scene is not in the taskbar\n" << why();

    // Alt+Tab to it; the menu key opens the side menu.
    ASSERT_TRUE(switchTo(id)) << "Alt+Tab does not reach the character (0x" << std::hex << desktop->x().focusedWindow()
                              << " has the focus)\n" << std::dec << why();
    person->tap(Person::Key::menu);
    ASSERT_TRUE(person->waitFor("push button", "Quit", 10s)) << "the menu key opens no side menu\n" << why();
    desktop->screenshot("side-menu-by-menu-key");
    // Down to Settings, Return.
    ASSERT_TRUE(arrowTo("Settings")) << "the arrows never reach Settings\n" << why();
    desktop->screenshot("settings-row-focused");
    person->tap(Person::Key::returnKey);
    const auto settings = windowTitled("Settings", 20s);
    ASSERT_TRUE(settings) << "Return on Settings opens no settings window\n" << why();
    EXPECT_TRUE(waitUntil([&] { return !person->waitFor("push button", "Quit", 0ms); }, 10s)) << "the side menu stays\n" << why();
    EXPECT_TRUE(waitUntil([&] { return focusedWindow() == settings->id; }, 10s)) << "Settings has no focus\n" << why();
    EXPECT_TRUE(focusShows("settings"));

    // Back to the character; Shift+F10 opens the menu again, Escape closes
    // it and the keys after reach the character at once.
    ASSERT_TRUE(switchTo(id)) << why();
    person->tap(Person::Key::leftShift, Person::Key::f10);
    ASSERT_TRUE(person->waitFor("push button", "Quit", 10s)) << "Shift+F10 opens no side menu\n" << why();
    person->tap(Person::Key::escape);
    ASSERT_TRUE(waitUntil([&] { return !person->waitFor("push button", "Quit", 0ms); }, 10s)) << "Escape leaves the menu\n" << why();
    person->tap(Person::Key::menu);
    ASSERT_TRUE(person->waitFor("push button", "Quit", 10s))
        << "the menu key right after Escape is lost (window 0x" << std::hex << desktop->x().focusedWindow() << std::dec
        << " has the focus)\n" << why();

    // Down to the diary, Return.
    ASSERT_TRUE(arrowTo("Open diary")) << "the arrows never reach the diary\n" << why();
    person->tap(Person::Key::returnKey);
    const auto diary = windowTitled("Diary", 20s);
    ASSERT_TRUE(diary) << "Return on the diary row opens no diary\n" << why();
    EXPECT_TRUE(waitUntil([&] { return focusedWindow() == diary->id; }, 10s)) << "the diary has no focus\n" << why();
    EXPECT_TRUE(focusShows("diary"));

    // Ctrl+, from the diary: Settings comes up and has the focus.
    person->tap(Person::Key::leftControl, Person::Key::comma);
    EXPECT_TRUE(waitUntil([&] { return focusedWindow() == settings->id; }, 10s)) << "Ctrl+, in the diary does not bring Settings\n"
                                                                                 << why();
    desktop->screenshot("settings-from-the-diary");
}

}  // namespace
}  // namespace lumora::journeys
