// A new user's first run of the built lumora, on a person's desktop: the
// onboarding window, the sign-in through the browser (Apple's through the
// backend's start page, Google's through the identity provider), the hotkey
// test spoken into the microphone, Continue, and the character.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/journeys/Journey.h"
#include "tests/peers/pipewire/PipeWirePeer.h"

namespace lumora::journeys {
namespace {

using namespace std::chrono_literals;
using peers::waitUntil;

// Where a label's lines are drawn: a box for each band of rows with light
// pixels (the reply is white on the dark step), as wide as that line's
// pixels. A wrapped, centred label is wider than its lines, and the
// character stands over the window's side on purpose, so only the lines
// must be clear, not the space beside a short one.
std::vector<Person::Area> drawnLines(peers::Desktop& desktop, const Element& label) {
    const int width = desktop.width(), height = desktop.height();
    const auto screen = desktop.x().grabWindow(desktop.x().root(), width, height);
    std::vector<Person::Area> lines;
    if (screen.empty()) return lines;
    std::optional<Person::Area> line;
    int right = 0;
    const auto close = [&] {
        if (line && right - line->x >= 3 && line->height >= 3) lines.push_back({line->x, line->y, right - line->x + 1, line->height});
        line.reset();
    };
    for (int y = std::max(0, label.y); y < std::min(height, label.y + label.height); ++y) {
        int left = width, last = -1;
        for (int x = std::max(0, label.x); x < std::min(width, label.x + label.width); ++x) {
            const std::uint32_t rgb = screen[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x];
            if (((rgb >> 16) & 0xff) < 0xe0 || ((rgb >> 8) & 0xff) < 0xe0 || (rgb & 0xff) < 0xe0) continue;
            left = std::min(left, x), last = std::max(last, x);
        }
        if (last < 0) {
            close();
            continue;
        }
        if (!line) line = Person::Area{left, y, 0, 0}, right = last;
        line->x = std::min(line->x, left), right = std::max(right, last), line->height = y - line->y + 1;
    }
    close();
    return lines;
}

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
    // The figure talks beside the window, its arms may sweep over a line's
    // end for a moment, and a person reads the lines whole once it has moved
    // on; a window or a box over them stays, and fails. Looked at twice a
    // second for up to 10 s.
    std::vector<Person::Area> lines;
    const auto allClear = [&]() -> ::testing::AssertionResult {
        lines = drawnLines(*desktop, *reply);
        if (lines.empty()) return ::testing::AssertionFailure() << "the reply's lines are not drawn";
        for (const auto& line : lines) {
            if (auto clear = person->whollyVisible(*reply, line); !clear) return clear;
        }
        return ::testing::AssertionSuccess();
    };
    auto seen = allClear();
    for (int look = 1; look < 20 && !seen; ++look) {
        const auto next = std::chrono::steady_clock::now() + 500ms;
        waitUntil([&] { return std::chrono::steady_clock::now() >= next; }, 1s);
        seen = allClear();
    }
    EXPECT_TRUE(seen) << why();
    desktop->screenshot("reply");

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
