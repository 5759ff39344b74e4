// A new user's first run of the built lumora, on a person's desktop: the
// onboarding window, the sign-in through the browser (Apple's through the
// backend's start page, Google's through the identity provider), the hotkey
// test spoken into the microphone, Continue, and the character; at 1×, at
// 2× (the desktop's Xft.dpi, or Qt's scale factor) and over two monitors;
// and the onboarding window dragged between monitors of different scales.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
    peers::Desktop::Screens screens = peers::Desktop::Screens::single;
    // The scale in Qt's variable rather than in the desktop's Xft.dpi.
    bool byQtScaleFactor = false;
};

void PrintTo(const FirstRun& run, std::ostream* out) { *out << run.name; }

class FirstRunJourney : public Journey, public ::testing::WithParamInterface<FirstRun> {
protected:
    // The illustration beside the sign-in (a window of the app's larger than
    // the onboarding window, around it) takes the pointer where it is drawn
    // outside the window, as a person grabs it to move the window: at its
    // lowest drawn point clear of the window and the panel, well inside the
    // drawing. Whether the server hands the pointer to it there.
    ::testing::AssertionResult illustrationTakesThePointer(const Window& onboarding, const std::optional<Window>& illustration) {
        auto& desktop = *this->desktop;
        if (!illustration) return ::testing::AssertionFailure() << "no illustration beside the sign-in";
        auto& x = desktop.x();
        const auto at = x.rootPosition(illustration->id);
        const auto frame = x.topLevelOf(onboarding.id);
        const auto frameAt = x.rootPosition(frame);
        const auto frameSize = x.describe(frame);
        if (!at || !frameAt || !frameSize) return ::testing::AssertionFailure() << "the windows are gone";
        const auto panelAt = desktop.panel() ? x.rootPosition(x.topLevelOf(desktop.panel())) : std::nullopt;
        const int bottom = std::min(panelAt ? panelAt->second : desktop.height(), desktop.height());
        const auto screen = x.grabWindow(x.root(), desktop.width(), desktop.height());
        const auto drawn = [&](int px, int py) {
            if (px < 0 || py < 0 || px >= desktop.width() || py >= bottom) return false;
            if (px >= frameAt->first && px < frameAt->first + frameSize->width && py >= frameAt->second &&
                py < frameAt->second + frameSize->height) {
                return false;
            }
            return screen[static_cast<std::size_t>(py) * desktop.width() + px] != peers::Desktop::wallpaper;
        };
        const int depth = 4 * desktop.scale();
        for (int py = std::min(bottom, at->second + illustration->height) - 1; py >= at->second; --py) {
            for (int px = at->first; px < at->first + illustration->width; ++px) {
                if (!drawn(px, py) || !drawn(px - depth, py) || !drawn(px + depth, py) || !drawn(px, py - depth) ||
                    !drawn(px, py + depth)) {
                    continue;
                }
                x.movePointer(px, py);
                if (x.topLevelUnderPointer() == x.topLevelOf(illustration->id)) return ::testing::AssertionSuccess();
                return ::testing::AssertionFailure() << "the illustration drawn at " << px << "," << py << " does not take the pointer\n"
                                                     << windowList();
            }
        }
        return ::testing::AssertionFailure() << "the illustration is drawn nowhere beside the window";
    }

    peers::Desktop::Options desktopOptions() const override {
        auto options = peers::Desktop::on(GetParam().screens);
        options.compositing = GetParam().compositing;
        if (GetParam().byQtScaleFactor) options.scaleBy = peers::Desktop::Options::ScaleBy::qtScaleFactor;
        return options;
    }
};

TEST_P(FirstRunJourney, SignsInPassesTheHotkeyTestAndMeetsTheCharacter) {
    start();
    const auto onboarding = windowTitled(shown::onboardingTitle);
    ASSERT_TRUE(onboarding) << why();
    ASSERT_TRUE(person->waitFor("push button", GetParam().signIn)) << why();
    desktop->screenshot("sign-in");
    const auto illustration = windowWhere(
        [&](const Window& w) { return w.id != onboarding->id && w.width > onboarding->width && w.height > onboarding->height; }, 10s);
    // (Its input shape comes once it is mapped.)
    auto grabbed = illustrationTakesThePointer(*onboarding, illustration);
    for (const auto until = std::chrono::steady_clock::now() + 10s; !grabbed && std::chrono::steady_clock::now() < until;) {
        const auto next = std::chrono::steady_clock::now() + 500ms;
        waitUntil([&] { return std::chrono::steady_clock::now() >= next; }, 1s);
        grabbed = illustrationTakesThePointer(*onboarding, illustration);
    }
    EXPECT_TRUE(grabbed);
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
                      FirstRun{"GoogleByReturn", false, true, shown::google},
                      // Every window whole at 2×, and on a desktop of two monitors.
                      FirstRun{"AppleByClickHiDpi", false, false, shown::apple, peers::Desktop::Screens::hiDpi},
                      FirstRun{"AppleByClickTwoMonitors", false, false, shown::apple, peers::Desktop::Screens::twoMonitors},
                      FirstRun{"AppleByClickQtScaleFactor", false, false, shown::apple, peers::Desktop::Screens::hiDpi, true}),
    [](const auto& info) { return std::string(info.param.name); });


// Two monitors side by side, the right one at 2× (Qt's per-screen factors).
class MixedScaleJourney : public Journey {
protected:
    peers::Desktop::Options desktopOptions() const override {
        peers::Desktop::Options options;
        options.width = 3840;
        options.height = 1600;
        options.monitors = 2;
        options.scale = 2;
        options.scaleBy = peers::Desktop::Options::ScaleBy::qtScreenScaleFactors;
        return options;
    }

    // The window dragged by its title bar, as a person drags it, until it
    // lies wholly on `monitor` (bounded): whether it got there.
    bool dragOnto(std::uint32_t window, const peers::Desktop::Monitor& monitor) {
        auto& x = desktop->x();
        const auto frame = x.topLevelOf(window);
        const auto frameAt = x.rootPosition(frame);
        const auto clientAt = x.rootPosition(window);
        const auto frameSize = x.describe(frame);
        if (!frameAt || !clientAt || !frameSize || clientAt->second <= frameAt->second) return false;
        // The middle of the title bar, and where it goes: the frame's middle to the monitor's.
        int pointerX = frameAt->first + frameSize->width / 2;
        const int pointerY = (frameAt->second + clientAt->second) / 2, toX = monitor.x + monitor.width / 2;
        x.movePointer(pointerX, pointerY);
        x.pressButton();
        x.sync();
        // A hand's pace, step by step.
        const int step = toX > pointerX ? 24 : -24;
        waitUntil([&] {
            if ((step > 0 && pointerX >= toX) || (step < 0 && pointerX <= toX)) return true;
            pointerX += step;
            x.movePointer(pointerX, pointerY);
            return false;
        }, 30s);
        x.releaseButton();
        x.sync();
        return waitUntil([&] {
            const auto at = x.rootPosition(window);
            const auto size = x.describe(window);
            return at && size && at->first >= monitor.x && at->first + size->width <= monitor.x + monitor.width;
        }, 10s);
    }

    // The window's size becomes `width` x `height`, and it is painted at
    // that size: its lower quarter, dark glow on this step, shows none of the
    // white of a window not yet drawn there (bounded).
    bool becomes(std::uint32_t window, int width, int height) {
        return waitUntil([&] {
            const auto size = desktop->x().describe(window);
            if (!size || size->width != width || size->height != height) return false;
            const auto shown = desktop->x().grabWindow(window, width, height);
            if (shown.empty()) return false;
            const auto lower = shown.begin() + static_cast<std::ptrdiff_t>(width) * (height * 3 / 4);
            const auto white = std::count(lower, shown.end(), 0xffffffu);
            return white * 100 < shown.end() - lower;
        }, 10s);
    }

    // The illustration beside the onboarding window: the app's other window
    // larger than it, as the server holds it now.
    std::optional<Window> illustrationBeside(const Window& onboarding) {
        for (const auto& window : windows()) {
            if (window.id != onboarding.id && window.width > onboarding.width && window.height > onboarding.height) return window;
        }
        return std::nullopt;
    }

    // The share of the illustration's window the server draws (its bounding
    // shape), on a grid over the window: the same at every scale when the
    // shape is cut in the window's pixels, whatever part of it the screen shows.
    double drawnShare(const Window& illustration) {
        constexpr int grid = 40;
        int drawn = 0;
        for (int row = 0; row < grid; ++row) {
            for (int column = 0; column < grid; ++column) {
                drawn += desktop->x().drawsAt(illustration.id, (2 * column + 1) * illustration.width / (2 * grid),
                                              (2 * row + 1) * illustration.height / (2 * grid));
            }
        }
        return double(drawn) / (grid * grid);
    }

    // The illustration, once `onboarding` is `width` wide, drawn over the
    // same share of itself as `share` (bounded).
    ::testing::AssertionResult illustrationKeeps(const Window& onboarding, int width, double share) {
        double now = 0;
        const bool kept = waitUntil([&] {
            auto resized = onboarding;
            resized.width = width, resized.height = onboarding.height * width / onboarding.width;
            const auto illustration = illustrationBeside(resized);
            return illustration && std::abs((now = drawnShare(*illustration)) - share) < share / 4;
        }, 10s);
        if (kept) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the illustration is drawn over " << now << " of itself, not " << share << "\n"
                                             << windowList();
    }
};

// The onboarding window dragged from one monitor to another of twice the
// scale takes twice the pixels there, and its own size again on the way back.
TEST_F(MixedScaleJourney, TheOnboardingDraggedToAMonitorOfAnotherScaleIsDrawnAtThatScale) {
    start();
    const auto onboarding = windowTitled(shown::onboardingTitle);
    ASSERT_TRUE(onboarding) << why();
    const auto at = desktop->x().rootPosition(onboarding->id);
    ASSERT_TRUE(at);
    const auto monitors = desktop->monitors();
    const auto here = desktop->monitorAt(at->first + onboarding->width / 2, at->second + onboarding->height / 2);
    // Twice the pixels on the monitor at 2×, half on the one at 1×.
    const bool onTheScaledOne = here.x == monitors.back().x;
    const auto& other = onTheScaledOne ? monitors.front() : monitors.back();
    const int width = onTheScaledOne ? onboarding->width / 2 : onboarding->width * 2;
    const int height = onTheScaledOne ? onboarding->height / 2 : onboarding->height * 2;
    desktop->screenshot("onboarding");
    const auto illustration = windowWhere([&](const Window& w) {
        return w.id != onboarding->id && w.width > onboarding->width && w.height > onboarding->height;
    }, 10s);
    ASSERT_TRUE(illustration) << "no illustration beside the sign-in\n" << why();
    const double share = drawnShare(*illustration);

    // On the monitor at 1× (whose pixels the accessibility reader's are) the
    // sign-in shows whole.
    const auto signInShows = [&]() -> ::testing::AssertionResult {
        const auto button = person->waitFor("push button", shown::apple);
        if (!button) return ::testing::AssertionFailure() << "no " << shown::apple;
        return person->whollyVisible(*button);
    };
    ASSERT_TRUE(dragOnto(onboarding->id, other)) << "the onboarding did not come onto the other monitor\n" << why();
    EXPECT_TRUE(becomes(onboarding->id, width, height)) << "not " << width << "x" << height << " on the other monitor\n" << why();
    if (onTheScaledOne) EXPECT_TRUE(signInShows()) << why();
    // The illustration comes along, drawn whole at the new scale.
    EXPECT_TRUE(illustrationKeeps(*onboarding, width, share));
    desktop->screenshot("dragged-across");
    ASSERT_TRUE(dragOnto(onboarding->id, here)) << "the onboarding did not come back onto its monitor\n" << why();
    EXPECT_TRUE(becomes(onboarding->id, onboarding->width, onboarding->height))
        << "not its own size again on its monitor\n" << why();
    if (!onTheScaledOne) EXPECT_TRUE(signInShows()) << why();
    EXPECT_TRUE(illustrationKeeps(*onboarding, onboarding->width, share));
    desktop->screenshot("dragged-back");
}

}  // namespace
}  // namespace lumora::journeys
