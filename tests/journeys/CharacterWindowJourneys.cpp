// The character window as a person sees and touches it, on the desktop
// fixture with and without a compositing manager, the renderer drawing with
// motion: the onboarding's Continue under the clear part of the character
// window, the figure over the wallpaper and clean after a spoken reply and
// after the compositing manager starts or stops, the side menu from a right
// click on the figure, and a drag that moves the window.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/journeys/Journey.h"

namespace lumora::journeys {
namespace {

using namespace std::chrono_literals;
using peers::Desktop;
using peers::waitUntil;

class CharacterWindowJourney : public Journey, public ::testing::WithParamInterface<bool> {
protected:
    virtual Desktop::Tray tray() const { return Desktop::Tray::panel; }

    Desktop::Options desktopOptions() const override {
        Desktop::Options options;
        options.compositing = GetParam();
        options.tray = tray();
        return options;
    }

    std::vector<std::uint32_t> shown(const Window& window) { return shownIn(*desktop, window); }

    // A spoken turn: the talk key held over the phrase, the agent's reply
    // (the `nth`) streamed and played out, and three seconds more.
    bool replyHeard(std::size_t nth, std::uint32_t characterId) {
        if (!holdTalkKey(*desktop, *person)) return false;
        if (!waitUntil([&] { return agent.repliesStarted() >= nth; }, 30s)) return false;
        long long sent = -1;
        int stable = 0;
        if (!waitUntil([&] {
                const long long now = agent.speechMsSent();
                stable = now == sent ? stable + 1 : 0;
                sent = now;
                return sent > 0 && stable >= 50;  // a second without more speech
            }, 60s)) {
            return false;
        }
        // Played out once the window stops changing (the mouth and the
        // limbs rest), then three seconds more.
        std::vector<std::uint32_t> last;
        int unchanged = 0;
        waitUntil([&] {
            auto now = desktop->x().grabWindow(characterId, 592, 700);
            unchanged = now == last ? unchanged + 1 : 0;
            last = std::move(now);
            return unchanged >= 50;
        }, std::chrono::milliseconds(sent) + 10s);
        const auto playedOut = std::chrono::steady_clock::now() + 3s;
        waitUntil([&] { return std::chrono::steady_clock::now() >= playedOut; }, 5s);
        return true;
    }

    // Pixels of the window's place on the screen that are not the wallpaper.
    std::size_t drawnArea(const Window& window) {
        const auto pixels = shown(window);
        return static_cast<std::size_t>(
            std::count_if(pixels.begin(), pixels.end(), [](std::uint32_t p) { return p != Desktop::wallpaper; }));
    }

    std::optional<std::pair<int, int>> figureCentre(const Window& window) { return journeys::figureCentre(*desktop, window); }

    // A count of the figure's pixels once it stands at rest (it may still be
    // finishing a gesture): two looks apart that agree within 5 %.
    std::size_t steady(const std::function<std::size_t()>& count) {
        std::size_t area = count();
        waitUntil([&] {
            std::this_thread::sleep_for(400ms);
            const std::size_t again = count();
            const bool still = again * 20 <= area * 21 && area * 20 <= again * 21;
            area = again;
            return still;
        }, 10s);
        return area;
    }
};

TEST_P(CharacterWindowJourney, ThePersonSeesTheFigureOverTheDesktopAndTouchesIt) {
    start();
    const auto onboarded = throughOnboarding(*desktop, *run, *person);
    ASSERT_TRUE(onboarded.character) << onboarded.failure;
    const auto character = onboarded.character;
    EXPECT_TRUE(onboarded.continueUnderCharacter) << "the Continue button lies under the character window";
    desktop->screenshot("character");

    // The overlay mode: away from the figure the screen shows the wallpaper.
    const auto corners = [&] {
        const auto pixels = shown(*character);
        const int w = character->width, h = character->height;
        for (const auto& [x, y] : {std::pair{4, 4}, std::pair{w - 5, 4}, std::pair{4, h - 5}, std::pair{w - 5, h - 5}}) {
            if (pixels.empty() || pixels[static_cast<std::size_t>(y * w + x)] != Desktop::wallpaper) return false;
        }
        return true;
    };
    EXPECT_TRUE(waitUntil(corners, 10s)) << "a box around the figure: " << desktop->screenshot("box").string();
    const auto atRest = [&] { return steady([&] { return drawnArea(*character); }); };
    const std::size_t before = atRest();
    EXPECT_GT(before, 500u);
    EXPECT_LT(before, static_cast<std::size_t>(character->width * character->height / 4));

    // A spoken reply: the figure moves while it plays; three seconds after
    // it, it covers about what it covered before.
    ASSERT_TRUE(waitUntil([&] { return !agent.messages("client-ready").empty(); }, 60s)) << run->standardError();
    ASSERT_TRUE(replyHeard(1, character->id)) << run->standardError();
    desktop->screenshot("after-reply");
    const std::size_t after = atRest();  // a trail stays put
    EXPECT_LE(after, before * 3 / 2) << "the reply left a trail: " << before << " to " << after << " pixels";
    EXPECT_TRUE(corners());

    // A compositing manager started or stopped while the figure shows, and
    // back: the figure stays whole over the wallpaper either way.
    for (const bool compositing : {!GetParam(), GetParam()}) {
        SCOPED_TRACE(compositing ? "a compositing manager started" : "the compositing manager stopped");
        desktop->setCompositing(compositing);
        EXPECT_TRUE(waitUntil([&] { return corners() && figurePixels(*character) >= 500; }, 10s))
            << figurePixels(*character) << " pixels of the figure\n"
            << desktop->screenshot(compositing ? "no-figure-composited" : "no-figure-plain").string();
        desktop->screenshot(compositing ? "compositing-started" : "compositing-stopped");
        // Without a compositing manager the figure's edge cells add a dark
        // fringe (about 1.5 times the clear mode's area): a trail is more.
        EXPECT_LE(atRest(), before * 2);
    }

    // A right click on the figure opens the side menu at the pointer; Escape closes it.
    const auto centre = figureCentre(*character);
    ASSERT_TRUE(centre);
    desktop->x().movePointer(centre->first, centre->second);
    desktop->x().pressButton(3);
    desktop->x().releaseButton(3);
    const auto menu = windowWhere([&](const auto& w) { return w.id != character->id && w.width >= 200 && w.height >= 300 && w.width < 592; }, 10s);
    ASSERT_TRUE(menu) << "no side menu\n" << desktop->screenshot("no-menu").string() << run->standardError();
    desktop->screenshot("side-menu");
    person->tap(Person::Key::escape);
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& window : desktop->x().clientWindows()) {
            if (window.id == menu->id) return !window.viewable;
        }
        return true;
    }, 10s)) << "Escape left the side menu open";

    // Dragging the figure moves the window with it (less the few pixels a
    // press travels before it counts as a drag).
    const auto start = desktop->x().rootPosition(character->id);
    const auto grip = figureCentre(*character);
    ASSERT_TRUE(start && grip);
    desktop->x().movePointer(grip->first, grip->second);
    desktop->x().pressButton(1);
    // At a hand's pace: half a second for the way.
    for (int step = 1; step <= 20; ++step) {
        desktop->x().movePointer(grip->first - 4 * step, grip->second + 2 * step);
        const auto next = std::chrono::steady_clock::now() + 25ms;
        waitUntil([&] { return std::chrono::steady_clock::now() >= next; }, 1s);
    }
    desktop->x().releaseButton(1);
    EXPECT_TRUE(waitUntil([&] {
        const auto now = desktop->x().rootPosition(character->id);
        if (!now) return false;
        const int dx = start->first - now->first, dy = now->second - start->second;
        return dx >= 64 && dx <= 86 && dy >= 28 && dy <= 46;
    }, 10s)) << "from " << start->first << "," << start->second << " to "
             << desktop->x().rootPosition(character->id).value_or(std::pair{-1, -1}).first << ","
             << desktop->x().rootPosition(character->id).value_or(std::pair{-1, -1}).second << ", the grip at " << grip->first
             << "," << grip->second << "\n"
             << desktop->screenshot("drag").string();

    // The scene mode, from the side menu's view modes: its background shown,
    // and after a spoken reply the figure is one figure still.
    const auto again = figureCentre(*character);
    ASSERT_TRUE(again);
    desktop->x().movePointer(again->first, again->second);
    desktop->x().pressButton(3);
    desktop->x().releaseButton(3);
    ASSERT_TRUE(person->click("push button", "View mode")) << person->describe();
    ASSERT_TRUE(person->click("push button", "Scene")) << person->describe();
    person->tap(Person::Key::escape);
    const auto scene = windowWhere([&](const auto& w) {
        const auto pixels = shown(w);
        // The middle of its top edge: its corners are rounded. Under a
        // compositing manager the window fades in: the figure is counted
        // once it shows in its own colour.
        return w.id == character->id && !pixels.empty() &&
               pixels[static_cast<std::size_t>(10 * w.width + w.width / 2)] != Desktop::wallpaper &&
               figurePixels(w) >= 500;
    }, 10s);
    ASSERT_TRUE(scene) << "the scene's background does not show\n" << desktop->screenshot("no-scene").string();
    desktop->screenshot("scene");
    EXPECT_EQ(shown(*scene)[0], Desktop::wallpaper) << "the scene's rounded corner is cut";
    const auto sceneAtRest = [&] { return steady([&] { return figurePixels(*scene); }); };
    const std::size_t figureBefore = sceneAtRest();
    ASSERT_TRUE(replyHeard(2, character->id)) << run->standardError();
    desktop->screenshot("scene-after-reply");
    EXPECT_LE(sceneAtRest(), figureBefore * 3 / 2) << "the reply left a trail in the scene mode";
}

// The tray icon, when the panel starts after lumora, and again after the panel restarts.
class TrayJourney : public CharacterWindowJourney {
protected:
    Desktop::Tray tray() const override { return Desktop::Tray::none; }
};

TEST_P(TrayJourney, APanelStartedAfterLumoraShowsItsIcon) {
    start();
    ASSERT_TRUE(windowTitled(shown::onboardingTitle, 30s)) << run->standardError();
    ASSERT_EQ(desktop->panel(), 0u);
    // Lumora's window docked in the panel (its icon window, which declares lumora's pid).
    const auto docked = [&] {
        const std::uint32_t panel = desktop->panel();
        if (panel == 0) return false;
        std::vector<std::uint32_t> pending{panel};
        while (!pending.empty()) {
            const std::uint32_t window = pending.back();
            pending.pop_back();
            const auto described = desktop->x().describe(window);
            if (window != panel && described && described->viewable &&
                described->declaredPid == static_cast<std::uint32_t>(run->pid())) {
                return true;
            }
            for (const auto child : desktop->x().childrenOf(window)) pending.push_back(child);
        }
        return false;
    };
    desktop->startPanel();
    EXPECT_TRUE(waitUntil(docked, 20s)) << desktop->screenshot("no-icon").string() << run->standardError();
    desktop->screenshot("icon-in-panel");
}

INSTANTIATE_TEST_SUITE_P(Tray, TrayJourney, ::testing::Values(false), [](const auto&) { return std::string("plain"); });

INSTANTIATE_TEST_SUITE_P(Compositing, CharacterWindowJourney, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "composited" : "plain"; });

}  // namespace
}  // namespace lumora::journeys
