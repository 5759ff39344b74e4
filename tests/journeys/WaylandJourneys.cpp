// A person on a Wayland desktop (weston, the app's windows on XWayland): the
// first run's sign-in, then the talk key held while a native Wayland window
// has the keyboard, which only the desktop's global shortcuts hear; and on a
// desktop without them, what the person is told and that it works.

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <set>
#include <string>

#include "tests/journeys/Journey.h"
#include "tests/peers/dbus/GlobalShortcutsPortal.h"
#include "tests/peers/pipewire/PipeWirePeer.h"

namespace lumora::journeys {
namespace {

using namespace std::chrono_literals;
using Shortcuts = peers::Desktop::Options::GlobalShortcuts;
using peers::waitUntil;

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

// Into the session from the hotkey test, by keyboard (Tab to Continue,
// Return); then a native Wayland window in front and Show area through its
// key, which the desktop hears: the picture the composer attaches is the
// desktop's own, the native window in it, not the black an X grab gives.
TEST_F(WaylandJourney, IntoTheSessionThenShowAreaOverANativeWindowAttachesItsPicture) {
    ASSERT_NO_FATAL_FAILURE(toTheHotkeyTest());
    auto* shortcuts = desktop->globalShortcuts();
    ASSERT_NE(shortcuts, nullptr);
    const auto heard = desktop->scratch() / "reply-heard.wav";
    std::optional<Element> reply;
    const std::string replyText =
        "Hi, I heard you! That's all it takes: hold Control_R, say what's on your mind, then let go, and I'll answer.";
    ASSERT_TRUE(talk(
        "Hello! Can you hear me?", [&] { return (reply = reads(replyText, 250ms)).has_value(); }, heard,
        [&](bool down) { shortcuts->send(std::string(down ? "press" : "release") + " lumora-toggle-composer"); }))
        << "no reply to the talk key held through the desktop\n" << why();
    const auto onboarding = windowTitled(shown::onboardingTitle);
    ASSERT_TRUE(onboarding) << why();
    // The person's pointer rests on the window they type into (XWayland
    // sends the keys to the window under it when the desktop gave none the
    // focus).
    if (const auto at = desktop->x().rootPosition(onboarding->id)) {
        desktop->x().movePointer(at->first + onboarding->width - 20, at->second + 20);
    }
    // Continue takes the key once the character has replied.
    bool closed = false;
    for (int attempt = 0; attempt < 10 && !closed; ++attempt) {
        ASSERT_TRUE(tabTo(shown::continueLabel)) << "Tab never reaches Continue\n" << why();
        person->tap(Person::Key::returnKey);
        closed = waitUntil([&] { return !shows(onboarding->id); }, 3s);
    }
    ASSERT_TRUE(closed) << "Return on Continue does not finish the onboarding\n" << why();
    // The session: the character's figure on the screen, the desktop still
    // there (the compositor's picture: XWayland's holds no part of it).
    const auto figureShown = [&](const std::string& step) {
        const QImage shot(QString::fromStdString(desktop->screenshot(step).string()));
        const auto tint = figureTint(firstCharacter);
        std::size_t figure = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) figure += (shot.pixel(x, y) & 0xffffffu) == tint;
        }
        return figure >= 500;
    };
    ASSERT_TRUE(waitUntil([&] { return figureShown("session"); }, 30s)) << "no character after the onboarding\n" << why();

    ASSERT_GT(desktop->openNativeWindow(), 0) << "no native Wayland window\n" << why();
    // The compositor may still show the onboarding's last frame a moment
    // after its window went: its dark page gone from the screen first.
    ASSERT_TRUE(waitUntil([&] {
        const QImage shot(QString::fromStdString(desktop->screenshot("onboarding-gone").string()));
        std::size_t dark = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QRgb pixel = shot.pixel(x, y);
                dark += qRed(pixel) + qGreen(pixel) + qBlue(pixel) < 30;
            }
        }
        return dark < 50000;
    }, 30s)) << "the onboarding's page stays on the screen\n" << why();
    const QImage before(QString::fromStdString(desktop->screenshot("native-window-in-session").string()));
    // What moves on its own (the native window's animation, a spinner, a
    // blink) is told apart from what Show area brings: the screen changes
    // between two pictures a moment apart are left out below.
    QImage moving;
    {
        const auto until = std::chrono::steady_clock::now() + 500ms;
        waitUntil([&] { return std::chrono::steady_clock::now() >= until; }, 2s);
        moving = QImage(QString::fromStdString(desktop->screenshot("native-window-moving").string()));
    }
    shortcuts->send("press lumora-capture-screenshot");
    shortcuts->send("release lumora-capture-screenshot");
    // The composer comes with the picture attached: its thumbnail, named
    // after the picture.
    const auto thumbnail = person->waitFor(
        [](const Element& element) { return element.name.starts_with("Screenshot_") && element.width > 0; }, 30s);
    ASSERT_TRUE(thumbnail) << "no attachment after Show area\n" << why();
    // Where the compositor shows the composer: it places windows itself, so
    // its picture of them lies apart from XWayland's coordinates; the
    // composer's window is what came at the top left since the last picture.
    std::size_t colours = 0, black = 0, all = 0;
    const auto look = [&] {
        colours = black = all = 0;
        const QImage after(QString::fromStdString(desktop->screenshot("show-area-attached").string()));
        if (after.size() != before.size()) return false;
        // Its top edge is the first row that changed, its left the first
        // change along that edge.
        const auto differs = [](QRgb a, QRgb b) {
            return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 24;
        };
        const auto changed = [&](int x, int y) {
            if (moving.size() == before.size() && differs(before.pixel(x, y), moving.pixel(x, y))) return false;
            return differs(before.pixel(x, y), after.pixel(x, y));
        };
        int left = after.width(), top = after.height();
        for (int y = 0; y < after.height() && top == after.height(); ++y) {
            for (int x = 0; x < after.width(); ++x) {
                if (changed(x, y)) top = y;
            }
        }
        for (int y = top; y < std::min(top + 8, after.height()); ++y) {
            for (int x = 0; x < after.width(); ++x) {
                if (changed(x, y)) left = std::min(left, x);
            }
        }
        // The composer: the app's window that holds the thumbnail's place.
        std::optional<std::pair<int, int>> composer;
        for (const auto& window : windows()) {
            const auto at = desktop->x().rootPosition(window.id);
            if (at && thumbnail->x >= at->first && thumbnail->y >= at->second &&
                thumbnail->x + thumbnail->width <= at->first + window.width &&
                thumbnail->y + thumbnail->height <= at->second + window.height && window.width > 300) {
                composer = at;
            }
        }
        if (!composer || left >= after.width()) return false;
        std::set<QRgb> seen;
        for (int y = top + thumbnail->y - composer->second; y < top + thumbnail->y - composer->second + thumbnail->height; ++y) {
            for (int x = left + thumbnail->x - composer->first; x < left + thumbnail->x - composer->first + thumbnail->width; ++x) {
                if (!after.valid(x, y)) continue;
                const QRgb pixel = after.pixel(x, y) & 0xffffffu;
                seen.insert(pixel);
                black += qRed(pixel) + qGreen(pixel) + qBlue(pixel) < 24;
                ++all;
            }
        }
        colours = seen.size();
        // A black or empty picture shows a colour or two; the desktop's shows
        // its background, the figure and the native window, in shares that
        // vary with the moment the thumbnail's crop was taken.
        return all > 0 && colours >= 10 && black * 2 < all;
    };
    EXPECT_TRUE(waitUntil(look, 15s)) << "the attachment does not show the desktop's picture (" << colours << " colours, "
                                      << black << " of " << all << " pixels black)\n" << why();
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
