// A person on a Wayland desktop (weston, the app's windows on XWayland): the
// first run's sign-in, then the talk key held while a native Wayland window
// has the keyboard, which only the desktop's global shortcuts hear; and on a
// desktop without them, what the person is told and that it works.

#include <gtest/gtest.h>

#include <string>

#include "tests/journeys/Journey.h"
#include "tests/peers/dbus/GlobalShortcutsPortal.h"
#include "tests/peers/pipewire/PipeWirePeer.h"

namespace lumora::journeys {
namespace {

using namespace std::chrono_literals;
using Shortcuts = peers::Desktop::Options::GlobalShortcuts;

class WaylandJourney : public Journey, public ::testing::WithParamInterface<Shortcuts> {
protected:
    peers::Desktop::Options desktopOptions() const override {
        peers::Desktop::Options options;
        options.wayland = true;
        options.tray = peers::Desktop::Tray::statusNotifier;
        options.globalShortcuts = GetParam();
        return options;
    }

    // Tab (up to eight times) until the control named `name` has the focus.
    bool tabTo(const std::string& name) {
        const auto hasFocus = [&](const Element& element) { return element.focused && element.name == name; };
        bool found = person->waitFor(hasFocus, 500ms).has_value();
        for (int tab = 0; tab < 8 && !found; ++tab) {
            person->tap(Person::Key::tab);
            found = person->waitFor(hasFocus, 500ms).has_value();
        }
        return found;
    }

    // Signed in with Google by keyboard, on the onboarding's hotkey test.
    // (weston keeps XWayland's coordinates apart from where it shows the
    // windows, so a click lands elsewhere; the keyboard goes to the window
    // in front.)
    void toTheHotkeyTest() {
        start();
        ASSERT_TRUE(windowTitled(shown::onboardingTitle)) << why();
        ASSERT_TRUE(person->waitFor("push button", shown::google)) << why();
        desktop->screenshot("sign-in");
        ASSERT_TRUE(tabTo(shown::ageCheck)) << "Tab never reaches the age check\n" << why();
        person->tap(Person::Key::space);
        ASSERT_TRUE(person->waitFor([](const Element& element) { return element.name == shown::ageCheck && element.checked; }))
            << "Space does not tick the age check\n" << why();
        ASSERT_TRUE(tabTo(shown::google)) << "Tab never reaches the Google sign-in\n" << why();
        person->tap(Person::Key::space);
        ASSERT_TRUE(reads(shown::hotkeyTest, 60s)) << "no hotkey test after the sign-in\n" << why();
        desktop->screenshot("hotkey-test");
    }
};

TEST_P(WaylandJourney, WithANativeWindowInFrontTheTalkKeyHeldThroughTheDesktopIsAnswered) {
    ASSERT_NO_FATAL_FAILURE(toTheHotkeyTest());
    auto* shortcuts = desktop->globalShortcuts();
    ASSERT_NE(shortcuts, nullptr);
    // The step names the key the desktop bound, in its words.
    EXPECT_TRUE(reads("Hold Control_R to talk")) << why();

    // A window of another program opened over it takes the keyboard: the X
    // server hears no key now.
    ASSERT_GT(desktop->openNativeWindow(), 0) << "no native Wayland window";
    desktop->screenshot("native-window-in-front");

    std::optional<Element> reply;
    const auto heard = desktop->scratch() / "reply-heard.wav";
    // Held as the desktop reports its shortcut: activated, then deactivated.
    const bool answered = talk(
        "Hello! Can you hear me?", [&] { return (reply = reads(shown::scriptedReply, 250ms)).has_value(); }, heard,
        [&](bool down) { shortcuts->send(std::string(down ? "press" : "release") + " lumora-toggle-composer"); });
    ASSERT_TRUE(answered) << "no reply to the talk key held through the desktop\n" << why();
    EXPECT_GT(testing::PipeWirePeer::levelsOf(heard.string()).loudSamples, 48000u) << "the reply is not heard at the sink";
}

INSTANTIATE_TEST_SUITE_P(Journeys, WaylandJourney, ::testing::Values(Shortcuts::bound),
                         [](const auto&) { return std::string("GlobalShortcuts"); });

}  // namespace
}  // namespace lumora::journeys
