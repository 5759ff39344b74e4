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

class WaylandJourney : public Journey {
protected:
    virtual Shortcuts shortcuts() const { return Shortcuts::bound; }
    peers::Desktop::Options desktopOptions() const override {
        peers::Desktop::Options options;
        options.wayland = true;
        options.tray = peers::Desktop::Tray::statusNotifier;
        options.globalShortcuts = shortcuts();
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

TEST_F(WaylandJourney, WithANativeWindowInFrontTheTalkKeyHeldThroughTheDesktopIsAnswered) {
    ASSERT_NO_FATAL_FAILURE(toTheHotkeyTest());
    auto* shortcuts = desktop->globalShortcuts();
    ASSERT_NE(shortcuts, nullptr);
    // The step names the key the desktop bound, in its words, in the chip
    // and the caption beneath.
    EXPECT_TRUE(reads("Hold Control_R to talk")) << why();
    EXPECT_TRUE(reads("Hold Control_R to talk, any time.")) << why();

    // A window of another program opened over it takes the keyboard: the X
    // server hears no key now.
    ASSERT_GT(desktop->openNativeWindow(), 0) << "no native Wayland window";
    desktop->screenshot("native-window-in-front");

    std::optional<Element> reply;
    const auto heard = desktop->scratch() / "reply-heard.wav";
    // The reply tells the person the key that works here.
    const std::string replyText =
        "Hi, I heard you! That's all it takes: hold Control_R, say what's on your mind, then let go, and I'll answer.";
    // Held as the desktop reports its shortcut: activated, then deactivated.
    const bool answered = talk(
        "Hello! Can you hear me?", [&] { return (reply = reads(replyText, 250ms)).has_value(); }, heard,
        [&](bool down) { shortcuts->send(std::string(down ? "press" : "release") + " lumora-toggle-composer"); });
    ASSERT_TRUE(answered) << "no reply to the talk key held through the desktop\n" << why();
    EXPECT_GT(testing::PipeWirePeer::levelsOf(heard.string()).loudSamples, 48000u) << "the reply is not heard at the sink";
}

// A compositor without the global shortcuts portal.
class WaylandWithoutShortcutsJourney : public WaylandJourney {
protected:
    Shortcuts shortcuts() const override { return Shortcuts::none; }
};

TEST_F(WaylandWithoutShortcutsJourney, ThePersonIsToldWhatWorksAndTheTalkKeyOverLumorasWindowIsAnswered) {
    ASSERT_NO_FATAL_FAILURE(toTheHotkeyTest());
    EXPECT_TRUE(reads("This desktop gives Lumora no global shortcuts, so Right Ctrl works only while a Lumora window is in "
                      "front. To talk from anywhere, use the microphone button or Talk in the side menu."))
        << "the hotkey step does not say what works\n" << why();
    desktop->screenshot("told-what-works");
    // What it says works: the talk key while the onboarding window is in front.
    const auto heard = desktop->scratch() / "reply-heard.wav";
    const auto reply = passTheHotkeyTest("Hello! Can you hear me?", heard);
    ASSERT_TRUE(reply) << "no reply to the talk key held over Lumora's window\n" << why();
    EXPECT_GT(testing::PipeWirePeer::levelsOf(heard.string()).loudSamples, 48000u) << "the reply is not heard at the sink";
}

}  // namespace
}  // namespace lumora::journeys
